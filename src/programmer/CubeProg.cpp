#include "programmer/CubeProg.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/Installation.h"
#include "programmer/StatusText.h"

namespace tesspack::programmer {

using namespace common;

namespace {

// Done in the high half, Total in the low one: one atomic, so a reader
// never pairs one report's Done with another's Total.
std::atomic<uint64_t> GTransferProgress{0};

void StoreTransferProgress(int32_t Done, int32_t Total) {
  GTransferProgress.store((uint64_t(uint32_t(Done)) << 32) | uint32_t(Total),
                          std::memory_order_relaxed);
}

// The library calls these from whichever thread is inside it; they write a
// line to the debugger output and keep the last progress report.
extern "C" void CubeProgInitProgressBar() {
  Platform::DebugOutput("InitProgressBar");
  StoreTransferProgress(0, 0);
}

extern "C" void CubeProgLogMessage(int32_t Kind, const wchar_t* Text) {
  std::string Line = Format("LogMessage %d ", static_cast<int>(Kind));
  if (Text)
    Line += WideToUtf8(Text);
  Platform::DebugOutput(Line);
}

extern "C" void CubeProgLoadBar(int32_t Done, int32_t Total) {
  Platform::DebugOutput(Format("LoadBar %d %d", static_cast<int>(Done), static_cast<int>(Total)));
  StoreTransferProgress(Done, Total);
}

} // namespace

TTransferProgress LibraryTransferProgress() {
  const uint64_t Value = GTransferProgress.load(std::memory_order_relaxed);
  TTransferProgress Result;
  Result.Done = static_cast<int32_t>(uint32_t(Value >> 32));
  Result.Total = static_cast<int32_t>(uint32_t(Value));
  return Result;
}

void ResetLibraryTransferProgress() {
  StoreTransferProgress(0, 0);
}

namespace {

struct TLibraryModes {
  TDebugConnectMode ConnectionMode;
  TDebugResetMode ResetMode;
};

// The library's connect and reset modes of each choice.
TLibraryModes LibraryModes(TResetMode Mode) {
  switch (Mode) {
  case TResetMode::Hardware:
    return {TDebugConnectMode::UNDER_RESET_MODE, TDebugResetMode::HARDWARE_RESET};
  case TResetMode::Software:
    return {TDebugConnectMode::NORMAL_MODE, TDebugResetMode::SOFTWARE_RESET};
  case TResetMode::Core:
    return {TDebugConnectMode::NORMAL_MODE, TDebugResetMode::CORE_RESET};
  }
  throw EError("Unknown reset mode " + std::to_string(static_cast<int>(Mode)));
}

// The library of the installation at Path, loaded, with the callbacks set
// and the loaders path given: what listing probes and connecting both need.
std::unique_ptr<TCubeProgrammerAPI> LoadLibraryOf(const std::filesystem::path& Path) {
  // A folder without the library is the user's slip, not a load failure.
  if (!IsProgrammerInstalled(Path))
    throw EError(MissingLibraryMessage(Path));
  auto Api = std::make_unique<TCubeProgrammerAPI>(CubeProgrammerLibraryFile(Path));

  TDisplayCallBacks CallBacks{};
  CallBacks.initProgressBar = CubeProgInitProgressBar;
  CallBacks.logMessage = CubeProgLogMessage;
  CallBacks.loadBar = CubeProgLoadBar;
  Api->SetDisplayCallbacks(CallBacks);

  // Before the probes are listed: the library finds its probe driver
  // through this path. Absolute, because the current directory changes
  // while the library lists probes and the library resolves it later.
  Api->SetLoadersPath(AbsolutePath(CubeProgrammerLoadersPath(Path)));
  return Api;
}

// The probes a loaded library lists. The list stays the library's until
// deleteInterfaceList.
TProbeList ListOf(TCubeProgrammerAPI& Api) {
  TDebugConnectParameters* List = nullptr;
  int32_t Count = Api.GetStLinkList(&List, 0);
  return TProbeList(List, Count);
}

} // namespace

std::string ExternalLoaderFileName(const std::string& Name) {
  static const char Extension[] = ".stldr";
  constexpr size_t Length = sizeof Extension - 1;
  bool HasExtension = Name.size() >= Length;
  for (size_t I = 0; HasExtension && I < Length; ++I)
    HasExtension =
        std::tolower(static_cast<unsigned char>(Name[Name.size() - Length + I])) == Extension[I];
  return HasExtension ? Name : Name + Extension;
}

TCubeProg::TCubeProg(const std::filesystem::path& Path, TResetMode ResetMode,
                     const std::string& Serial)
    : FCubeProgPath(Path), FResetMode(ResetMode), FSerial(Serial) {}

std::vector<TProbeInfo> TCubeProg::ListProbes(const std::filesystem::path& Path) {
  std::unique_ptr<TCubeProgrammerAPI> Api = LoadLibraryOf(Path);
  std::vector<TProbeInfo> Probes;
  try {
    TProbeList List = ListOf(*Api);
    for (size_t I = 0; I < List.Count(); ++I)
      Probes.push_back(List.Info(I));
  } catch (...) {
    try {
      Api->DeleteInterfaceList();
    } catch (...) {
    }
    throw;
  }
  Api->DeleteInterfaceList();
  return Probes;
}

TCubeProg::~TCubeProg() {
  try {
    Close();
  } catch (...) {
    // A library without "disconnect" must not take the program down while
    // its owner is already unwinding; the binding still unloads.
  }
}

void TCubeProg::Open() {
  // Opening twice would drop a live connection unannounced.
  Close();
  try {
    FCubeProgAPI = LoadLibraryOf(FCubeProgPath);
    // The list is handed back when the session closes.
    TProbeList Probes = ListOf(*FCubeProgAPI);
    // A negative count is no list at all: never copy a record behind it.
    if (Probes.Count() == 0)
      throw EError(ProbeNotFoundMessage());
    size_t Chosen = 0; // no serial number: the first probe listed
    if (!FSerial.empty()) {
      while (Chosen < Probes.Count() && Probes.Info(Chosen).SerialNumber != FSerial)
        ++Chosen;
      if (Chosen == Probes.Count())
        throw EError("ST-LINK adapter " + FSerial + " not found");
    }
    FDCP = Probes.Entry(Chosen);
    // Only the low byte of each mode: the rest stays as listed.
    const TLibraryModes Modes = LibraryModes(FResetMode);
    FDCP.connectionMode = Modes.ConnectionMode;
    FDCP.resetMode = Modes.ResetMode;
    try {
      FCubeProgAPI->ConnectStLink(FDCP);
    } catch (...) {
      // As the vendor's own examples do after a failed connect; its own
      // failure must not hide the connect's.
      try {
        FCubeProgAPI->Disconnect();
      } catch (...) {
      }
      throw;
    }
  } catch (...) {
    Close();
    throw;
  }
  FIsConnected = true;
}

void TCubeProg::Close() {
  if (!FCubeProgAPI)
    return;
  if (FIsConnected) {
    FCubeProgAPI->Disconnect();
    FIsConnected = false;
  }
  FCubeProgAPI->DeleteInterfaceList();
  FCubeProgAPI.reset();
}

TLoaderWindow TCubeProg::SetExternalLoader(const std::string& Name) {
  // Not tied to the connection flag, but there must be a library to ask.
  if (!FCubeProgAPI)
    throw EError("ST-LINK no connection");
  TExternalLoader* Info = nullptr;
  FCubeProgAPI->SetExternalLoaderPath(ExternalLoaderFileName(Name), &Info);
  // The binding raises when no record came back.
  return TLoaderWindow{Info->deviceStartAddress, Info->deviceSize};
}

void TCubeProg::ReadMemory(uint32_t Addr, uint32_t Size, uint8_t* Data) {
  CheckConnected();
  // Libraries from 2.17 on lend the buffer: it goes back on every way out
  // (nothing happens with older ones, which keep it themselves).
  struct TLent {
    TCubeProgrammerAPI& Api;
    uint8_t* Buffer = nullptr;
    ~TLent() { Api.FreeLibraryMemory(Buffer); }
  } Lent{*FCubeProgAPI};
  FCubeProgAPI->ReadMemory(Addr, &Lent.Buffer, Size);
  if (Size == 0)
    return;
  // Copy out at once.
  if (!Lent.Buffer)
    throw EError("ReadMemory returned no data");
  std::memcpy(Data, Lent.Buffer, Size);
}

void TCubeProg::ReadMemory(const std::filesystem::path& FileName, uint32_t Addr, uint32_t Size) {
  CheckConnected();
  FCubeProgAPI->SaveMemoryToFile(Addr, Size, FileName);
}

void TCubeProg::WriteMemory(const std::filesystem::path& FileName, uint32_t Addr, bool SkipErase,
                            bool Verify) {
  CheckConnected();
  FCubeProgAPI->DownloadFile(FileName, Addr, SkipErase ? 1 : 0, Verify ? 1 : 0,
                             std::filesystem::path());
}

void TCubeProg::Cancel() {
  CheckConnected();
  int32_t* Flag = FCubeProgAPI->GetCancelPointer();
  // The worker may be inside the library reading this flag right now.
  if (Flag)
    std::atomic_ref<int32_t>(*Flag).store(1, std::memory_order_seq_cst);
}

void TCubeProg::Reset() {
  CheckConnected();
  FCubeProgAPI->Reset(LibraryModes(FResetMode).ResetMode);
}

std::string TCubeProg::SerialNumber() {
  CheckConnected();
  return ProbeFieldText(FDCP.serialNumber, sizeof(FDCP.serialNumber));
}

std::string TCubeProg::FirmwareVersion() {
  CheckConnected();
  return ProbeFieldText(FDCP.firmwareVersion, sizeof(FDCP.firmwareVersion));
}

std::string TCubeProg::TargetVoltage() {
  CheckConnected();
  return ProbeFieldText(FDCP.targetVoltage, sizeof(FDCP.targetVoltage));
}

int32_t TCubeProg::Frequency() {
  CheckConnected();
  return FDCP.frequency;
}

bool TCubeProg::IsConnected() const {
  return FIsConnected;
}

void TCubeProg::CheckConnected() const {
  if (!FIsConnected || !FCubeProgAPI)
    throw EError("ST-LINK no connection");
}

} // namespace tesspack::programmer
