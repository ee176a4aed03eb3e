/*
 * Simulates a probe's target device: four RAM regions, a 2 MiB internal flash and external flash
 * memories described by loader files. Each memory is a TSimMemory backed by a file in the selected
 * probe's state folder and attached on first access. Connect picks a probe by serial number, and
 * SelectTarget swaps in that device's RAM and detaches the flash files so that they reattach from
 * its folder. ChooseLoader parses and caches loader files and marks them chosen. Find resolves an
 * address to RAM, then internal flash, then a chosen loader. TakeFault counts calls per export to
 * inject configured failure statuses.
 */
#include "SimDevice.h"
#include "SimBoot.h"
#include "SimText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Copies at most FieldSize bytes, so text as long as the field leaves no terminating zero; callers
// pass the size minus one where a zero must remain.
void CopyField(char* Field, size_t FieldSize, const std::string& Text) {
  std::memset(Field, 0, FieldSize);
  std::memcpy(Field, Text.data(), std::min(FieldSize, Text.size()));
}

} // namespace

// Record.sectors points at Sector in the same object, which stays put because FLoaders holds each
// TLoader through a unique_ptr.
struct TSimDevice::TLoader {
  std::string Key; // the loader's name in lower case
  std::string Name;
  std::string DeviceName;
  std::string FilePath;
  std::unique_ptr<TSimMemory> Memory;
  TExternalLoader Record{};
  TDeviceSector Sector{};
  bool Chosen = false;
};

namespace {

// The RAM of one device, zeros but for the diagnostic words the firmware leaves at the top
// of its data RAM.
std::vector<std::unique_ptr<TSimMemory>> MakeRam(const uint32_t (&DebugWords)[8]) {
  const struct {
    const char* Name;
    uint32_t Base;
    uint32_t Size;
  } Rams[] = {{"ITCM", 0x00000000, 0x10000},
              {"DTCM", 0x20000000, 0x20000},
              {"AXISRAM", 0x24000000, 0x100000},
              {"SRAM", 0x30000000, 0x20000}};
  std::vector<std::unique_ptr<TSimMemory>> Ram;
  for (const auto& R : Rams)
    Ram.push_back(
        std::make_unique<TSimMemory>(R.Name, R.Base, R.Size, R.Size, TSimMemoryKind::Ram));
  uint8_t Debug[32];
  for (int I = 0; I < 8; ++I)
    for (int B = 0; B < 4; ++B)
      Debug[4 * I + B] = static_cast<uint8_t>(DebugWords[I] >> (8 * B));
  // Ram[1] is DTCM, 128 KiB at 0x20000000, so the 32 debug bytes land at 0x2001FF00, 256 bytes
  // below its top.
  Ram[1]->Store(0x1FF00, Debug, sizeof Debug);
  return Ram;
}

} // namespace

TSimDevice::TSimDevice(TSimSettings Settings, int32_t* CancelFlag)
    : FSettings(std::move(Settings)), FCancelFlag(CancelFlag), FRam(MakeRam(FSettings.Debug)) {
  // One internal flash serves every target; SelectTarget only detaches it so that it reattaches to
  // the new target's file.
  FInternalFlash = std::make_unique<TSimMemory>("InternalFlash", 0x08000000, 0x200000, 0x20000,
                                                TSimMemoryKind::Flash);
}

TSimDevice::~TSimDevice() = default;

bool TSimDevice::TakeFault(const std::string& Export, int32_t& Status, const std::string& Serial) {
  FLastCallUs = 0;
  auto Match = [&](const std::vector<TSimFault>& Faults, uint32_t Call) {
    for (const TSimFault& F : Faults) {
      if (F.Call == Call && SimSameText(F.Export, Export)) {
        Status = F.Status;
        return true;
      }
    }
    return false;
  };
  // Counts start at 1, so the third call matches a fault with Call 3. The global count is keyed by
  // the export as given, the per-probe count by its lower-case form.
  uint32_t Call = ++FCallCounts[Export];
  bool Hit = Match(FSettings.Faults, Call);
  // An explicit serial picks the probe, and otherwise the connected target; with neither, only
  // global faults apply. The probe count advances even when a global fault has already hit,
  // because the short-circuit skips only the match.
  int Probe = !Serial.empty() ? ProbeIndex(Serial) : FConnected ? FTarget : -1;
  if (Probe >= 0) {
    uint32_t ProbeCall = ++FProbeCallCounts[{Probe, SimLower(Export)}];
    Hit = Hit || Match(FSettings.Probes[static_cast<size_t>(Probe)].Faults, ProbeCall);
  }
  return Hit;
}

int TSimDevice::ProbeIndex(const std::string& Serial) const {
  for (size_t I = 0; I < FSettings.Probes.size(); ++I)
    if (FSettings.Probes[I].SerialNumber.substr(
            0, sizeof(TDebugConnectParameters{}.serialNumber)) == Serial)
      return static_cast<int>(I);
  return -1;
}

void TSimDevice::SelectTarget(int Index) {
  if (Index == FTarget)
    return;
  // The current target's RAM is parked and the new target's earlier RAM is taken back, so each
  // target keeps its RAM across switches. A target seen for the first time gets fresh RAM.
  FOtherRam[FTarget] = std::move(FRam);
  auto Kept = FOtherRam.find(Index);
  if (Kept != FOtherRam.end()) {
    FRam = std::move(Kept->second);
    FOtherRam.erase(Kept);
  } else {
    FRam = MakeRam(FSettings.Debug);
  }
  // Flash files belong to one device: attach again, from the new device's folder.
  FInternalFlash->Detach();
  for (auto& L : FLoaders)
    L->Memory->Detach();
  FTarget = Index;
}

const std::string& TSimDevice::TargetStateFolder() const {
  // Any index outside the probe list, a negative one included through the conversion, uses the
  // settings' own state folder.
  if (static_cast<size_t>(FTarget) < FSettings.Probes.size())
    return FSettings.Probes[static_cast<size_t>(FTarget)].StateFolder;
  return FSettings.StateFolder;
}

bool TSimDevice::IsCancelled() const {
  // Acquire pairs with the release store in Connect on the caller's flag.
  return std::atomic_ref<int32_t>(*FCancelFlag).load(std::memory_order_acquire) != 0;
}

void TSimDevice::SetCallbacks(const TDisplayCallBacks& CallBacks) {
  FCallBacks = CallBacks;
}

int TSimDevice::ListProbes(TDebugConnectParameters** List, int Shared) {
  // Current releases find their probe driver through the loaders path only.
  if (IsCurrent() && !FLoadersPathSet)
    return 0;
  int Count = static_cast<int>(FSettings.Probes.size());
  if (Count == 0)
    return 0;
  if (List == nullptr)
    return SimBadArgument;
  // Each record is built in full, and only its first Stride bytes are copied, so the array is laid
  // out at the stride of the release in use.
  size_t Stride = IsCurrent() ? sizeof(TDebugConnectParameters) : SimOldProbeRecordSize;
  auto Array = std::make_unique<uint8_t[]>(Stride * FSettings.Probes.size());
  for (int I = 0; I < Count; ++I) {
    const TSimProbe& P = FSettings.Probes[I];
    TDebugConnectParameters D;
    std::memset(&D, 0, sizeof D);
    D.dbgPort = 1; // SWD
    D.index = I;
    CopyField(D.serialNumber, sizeof D.serialNumber, P.SerialNumber);
    CopyField(D.firmwareVersion, sizeof D.firmwareVersion, P.FirmwareVersion);
    CopyField(D.targetVoltage, sizeof D.targetVoltage, P.TargetVoltage);
    const uint32_t Swd[] = {24000, 8000, 3300, 1000, 200, 50, 5};
    std::copy(std::begin(Swd), std::end(Swd), D.freq.swdFreq);
    D.freq.swdFreqNumber = static_cast<uint32_t>(std::size(Swd));
    const uint32_t Jtag[] = {21333, 16000, 12000, 8000, 1125};
    std::copy(std::begin(Jtag), std::end(Jtag), D.freq.jtagFreq);
    D.freq.jtagFreqNumber = static_cast<uint32_t>(std::size(Jtag));
    D.frequency = P.Frequency;
    D.shared = Shared;
    CopyField(D.board, sizeof D.board, P.Board);
    D.speed = 0;
    std::memcpy(Array.get() + Stride * static_cast<size_t>(I), &D, Stride);
  }
  *List = reinterpret_cast<TDebugConnectParameters*>(Array.get());
  // The array stays owned here until DeleteProbeLists, so the pointer given out in List stays
  // valid until then.
  FProbeLists.push_back(std::move(Array));
  return Count;
}

void TSimDevice::DeleteProbeLists() {
  FProbeLists.clear();
}

int TSimDevice::Connect(const TDebugConnectParameters& Parameters) {
  if (IsCurrent() && Parameters.speed != 0 && Parameters.speed != 1)
    return SimBadArgument;
  std::string Serial(Parameters.serialNumber,
                     strnlen(Parameters.serialNumber, sizeof Parameters.serialNumber));
  int Index = ProbeIndex(Serial);
  if (Index < 0)
    return SimNoConnection;
  SelectTarget(Index);
  FConnected = true;
  std::atomic_ref<int32_t>(*FCancelFlag).store(0, std::memory_order_release);
  return SimOk;
}

void TSimDevice::Disconnect() {
  FConnected = false;
  // Swapping with an empty vector frees the buffer's memory.
  std::vector<uint8_t>().swap(FReadBuffer);
}

int TSimDevice::Reset(int Mode) {
  if (!FConnected)
    return SimNoConnection;
  return Mode >= 0 && Mode <= 2 ? SimOk : SimBadArgument;
}

// Example: for "sub/x.stldr" a current release opens <loaders>/ExternalLoader/sub/x.stldr, while
// an old release opens <loaders>/ExternalLoader/x.stldr for it and also for "x".
std::filesystem::path TSimDevice::LoaderFile(const std::string& Path) const {
  std::filesystem::path Given = SimPath(Path);
  if (IsCurrent()) // the argument exactly, below the loader folder
    return SimPath(FLoadersPath + "/ExternalLoader/" + Path).lexically_normal();
  // Old releases: the base name, without folder and extension, with ".stldr" appended.
  return SimPath(FLoadersPath) / "ExternalLoader" /
         SimPath(SimPathText(Given.filename().replace_extension()) + ".stldr");
}

TSimLoaderResult TSimDevice::ChooseLoader(const std::string& Path, TExternalLoader** Info) {
  std::filesystem::path Given = SimPath(Path);
  std::string Name = SimPathText(Given.filename());
  // ".stldr" is removed only from a longer name, so a bare ".stldr" keeps its name; only an empty
  // file name gives Missing.
  if (Name.size() > 6 && SimSameText(Name.substr(Name.size() - 6), ".stldr"))
    Name.resize(Name.size() - 6);
  if (Name.empty())
    return TSimLoaderResult::Missing;
  if (!FSettings.RefuseLoader.empty() && SimSameText(FSettings.RefuseLoader, Name))
    return TSimLoaderResult::Refused;

  // Loaders are cached by lower-case name, so a later choice of that name reuses the first parse
  // and memory, even from another path.
  std::string Key = SimLower(Name);
  auto It =
      std::find_if(FLoaders.begin(), FLoaders.end(), [&](const auto& L) { return L->Key == Key; });
  TLoader* L = It == FLoaders.end() ? nullptr : It->get();
  if (L == nullptr) {
    std::filesystem::path File = LoaderFile(Path);
    std::error_code Ec;
    std::ifstream In(File, std::ios::binary);
    if (!In || !std::filesystem::is_regular_file(File, Ec))
      return TSimLoaderResult::Missing;
    std::ostringstream Text;
    Text << In.rdbuf();
    TSimIni Ini;
    Ini.Parse(Text.str());
    // PageSize defaults to 0x100 and DeviceType to 0; Address, Size and SectorSize are required.
    int64_t Address = -1, Size = -1, SectorSize = -1, PageSize = 0x100, Type = 0;
    // Size must be whole sectors and the range must end at or below 4 GiB: Size 0x10000 with
    // SectorSize 0x1000 gives 16 sectors, while with 0x3000 it is Invalid.
    if (!SimParseNumber(Ini.Get("", "Address"), Address) ||
        !SimParseNumber(Ini.Get("", "Size"), Size) ||
        !SimParseNumber(Ini.Get("", "SectorSize"), SectorSize) ||
        (Ini.Has("", "PageSize") && !SimParseNumber(Ini.Get("", "PageSize"), PageSize)) ||
        (Ini.Has("", "DeviceType") && !SimParseNumber(Ini.Get("", "DeviceType"), Type)) ||
        Address < 0 || Size <= 0 || SectorSize <= 0 || Size % SectorSize != 0 ||
        Address + Size > 0x100000000ll || PageSize < 0 || PageSize > 0xFFFFFFFFll ||
        Type < INT32_MIN || Type > INT32_MAX)
      return TSimLoaderResult::Invalid;

    auto New = std::make_unique<TLoader>();
    New->Key = Key;
    New->Name = Name;
    New->DeviceName = Ini.Get("", "DeviceName", Name);
    New->FilePath = SimPathText(File);
    New->Memory = std::make_unique<TSimMemory>(
        Name, static_cast<uint32_t>(Address), static_cast<uint32_t>(Size),
        static_cast<uint32_t>(SectorSize), TSimMemoryKind::Flash);
    // The window of the memory from device address 4 GiB on.
    if (Address >= 0xA0000000ll && Address < 0xE0000000ll)
      New->Memory->SetReplacingWrites(FSettings.LargeFlashReplaces);
    TExternalLoader& R = New->Record;
    // Passing the size minus one keeps the last byte zero, so both strings stay terminated.
    CopyField(R.filePath, sizeof R.filePath - 1, New->FilePath);
    CopyField(R.deviceName, sizeof R.deviceName - 1, New->DeviceName);
    R.deviceType = static_cast<int32_t>(Type);
    R.deviceStartAddress = static_cast<uint32_t>(Address);
    R.deviceSize = static_cast<uint32_t>(Size);
    R.pageSize = static_cast<uint32_t>(PageSize);
    New->Sector = {static_cast<uint32_t>(Size / SectorSize), static_cast<uint32_t>(SectorSize)};
    R.sectorsTypeNbr = 1;
    R.sectors = &New->Sector;
    L = New.get();
    FLoaders.push_back(std::move(New));
  }
  // A loader takes over the addresses of any chosen loader it overlaps.
  for (auto& Other : FLoaders) {
    const TSimMemory& A = *Other->Memory;
    const TSimMemory& B = *L->Memory;
    if (Other.get() != L && Other->Chosen &&
        static_cast<uint64_t>(A.Base()) < static_cast<uint64_t>(B.Base()) + B.Size() &&
        static_cast<uint64_t>(B.Base()) < static_cast<uint64_t>(A.Base()) + A.Size())
      Other->Chosen = false;
  }
  L->Chosen = true;
  *Info = &L->Record;
  return TSimLoaderResult::Ok;
}

void TSimDevice::RemoveLoader(const std::string& Path) {
  std::string Name = SimPathText(SimPath(Path).filename());
  if (Name.size() > 6 && SimSameText(Name.substr(Name.size() - 6), ".stldr"))
    Name.resize(Name.size() - 6);
  // Only the chosen flag is cleared; the parsed loader stays cached.
  for (auto& L : FLoaders)
    if (L->Key == SimLower(Name))
      L->Chosen = false;
}

// Records stay allocated until the library is unloaded: the caller may still hold them.
void TSimDevice::RemoveAllLoaders() {
  for (auto& L : FLoaders)
    L->Chosen = false;
}

// The first memory whose Contains accepts the range answers; loaders are tried in the order they
// were first read.
TSimMemory* TSimDevice::Find(uint64_t Address, uint64_t Size) {
  for (auto& M : FRam)
    if (M->Contains(Address, Size))
      return M.get();
  if (FInternalFlash->Contains(Address, Size))
    return FInternalFlash.get();
  for (auto& L : FLoaders)
    if (L->Chosen && L->Memory->Contains(Address, Size))
      return L->Memory.get();
  return nullptr;
}

TSimMemory* TSimDevice::FindFlash(const char* Name) {
  // A null or empty name means the internal flash; otherwise a chosen loader is matched by its
  // name or its device name.
  if (Name == nullptr || *Name == 0)
    return FInternalFlash.get();
  for (auto& L : FLoaders)
    if (L->Chosen && (SimSameText(L->Name, Name) || SimSameText(L->DeviceName, Name)))
      return L->Memory.get();
  return nullptr;
}

int TSimDevice::Reach(uint32_t Address, uint32_t Size, TSimMemory*& Memory) {
  Memory = Find(Address, Size);
  if (Memory == nullptr)
    return SimBadAddress;
  // No covering memory gives SimBadAddress; a memory whose file cannot be attached gives
  // SimFileError.
  return Attach(*Memory) ? SimOk : SimFileError;
}

bool TSimDevice::Attach(TSimMemory& Memory) {
  if (Memory.Attached())
    return true;
  std::error_code Ec;
  std::filesystem::create_directories(SimPath(TargetStateFolder()), Ec);
  std::filesystem::path File = SimPath(TargetStateFolder()) / SimPath(Memory.Name() + ".bin");
  bool Created = false;
  if (!Memory.Attach(SimPathText(File), Created))
    return false;
  // Only a newly created internal flash file gets the boot firmware; existing files keep their
  // contents.
  if (Created && &Memory == FInternalFlash.get() && !SimWriteBootFirmware(Memory, FSettings.Boot)) {
    Memory.Detach();
    std::filesystem::remove(File, Ec); // no half-made firmware for the next process
    return false;
  }
  return true;
}
