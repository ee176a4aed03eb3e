#include "CubeProg.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "CodePage.h"
#include "Common.h"
#include "CubeProgPaths.h"
#include "Error.h"
#include "Platform.h"

namespace {

// The library calls these from whichever thread is inside it; they only
// write a line to the debugger output and share nothing.
extern "C" void CubeProgInitProgressBar() {
  Platform::DebugOutput("InitProgressBar");
}

extern "C" void CubeProgLogMessage(int32_t Kind, const wchar_t* Text) {
  std::string Line = Format("LogMessage %d ", static_cast<int>(Kind));
  if (Text)
    Line += WideToUtf8(Text);
  Platform::DebugOutput(Line);
}

extern "C" void CubeProgLoadBar(int32_t Done, int32_t Total) {
  Platform::DebugOutput(Format("LoadBar %d %d", static_cast<int>(Done), static_cast<int>(Total)));
}

struct TResetModes {
  TDebugConnectMode ConnectionMode;
  TDebugResetMode ResetMode;
};

// Index = the reset-mode choice: 0 Hardware, 1 Software, 2 Core.
const TResetModes ResetModeTable[] = {
    {TDebugConnectMode::UNDER_RESET_MODE, TDebugResetMode::HARDWARE_RESET},
    {TDebugConnectMode::NORMAL_MODE, TDebugResetMode::SOFTWARE_RESET},
    {TDebugConnectMode::NORMAL_MODE, TDebugResetMode::CORE_RESET},
};

bool HasResetMode(uint8_t Index) {
  return Index < sizeof(ResetModeTable) / sizeof(ResetModeTable[0]);
}

// A character field up to its first NUL, never beyond the field.
std::string FieldText(const char* Field, size_t Size) {
  size_t Length = 0;
  while (Length < Size && Field[Length] != '\0')
    ++Length;
  return CubeProgrammerTextToUtf8(std::string(Field, Length));
}

} // namespace

TCubeProg::TCubeProg(const std::string& Path, uint8_t ResetMode)
    : FCubeProgPath(Path), FResetMode(ResetMode) {}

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
    FCubeProgAPI = std::make_unique<TCubeProgrammerAPI>(CubeProgrammerLibraryFile(FCubeProgPath));

    TDisplayCallBacks CallBacks{};
    CallBacks.initProgressBar = CubeProgInitProgressBar;
    CallBacks.logMessage = CubeProgLogMessage;
    CallBacks.loadBar = CubeProgLoadBar;
    FCubeProgAPI->SetDisplayCallbacks(CallBacks);

    TDebugConnectParameters* List = nullptr;
    int32_t Count = FCubeProgAPI->GetStLinkList(&List, 0);
    // A negative count is no list at all: never copy a record behind it.
    if (Count < 1 || !List)
      throw EError("ST-LINK adapter not found");

    FCubeProgAPI->SetLoadersPath(CubeProgrammerLoadersPath(FCubeProgPath));

    // The first probe the library lists is the one used, whatever the count.
    std::memcpy(&FDCP, &List[0], sizeof(FDCP));
    if (HasResetMode(FResetMode)) {
      // Only the low byte of each mode: the rest stays as listed.
      FDCP.connectionMode = ResetModeTable[FResetMode].ConnectionMode;
      FDCP.resetMode = ResetModeTable[FResetMode].ResetMode;
    }
    FCubeProgAPI->ConnectStLink(FDCP);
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

void TCubeProg::SetExternalLoader(const std::string& Name) {
  // Not tied to the connection flag, but there must be a library to ask.
  if (!FCubeProgAPI)
    throw EError("ST-LINK no connection");
  TExternalLoader* Info = nullptr;
  FCubeProgAPI->SetExternalLoaderPath(Name, &Info);
}

void TCubeProg::ReadMemory(uint32_t Addr, uint32_t Size, uint8_t* Data) {
  CheckConnected();
  uint8_t* Buffer = nullptr;
  FCubeProgAPI->ReadMemory(Addr, &Buffer, Size);
  if (Size == 0)
    return;
  // The buffer stays the library's; copy out at once.
  if (!Buffer)
    throw EError("ReadMemory returned no data");
  std::memcpy(Data, Buffer, Size);
}

void TCubeProg::WriteMemory(uint32_t Addr, uint32_t Size, const uint8_t* Data) {
  CheckConnected();
  FCubeProgAPI->WriteMemory(Addr, Data, Size);
}

void TCubeProg::ReadMemory(const std::string& FileName, uint32_t Addr, uint32_t Size) {
  CheckConnected();
  FCubeProgAPI->SaveMemoryToFile(Addr, Size, FileName);
}

void TCubeProg::WriteMemory(const std::string& FileName, uint32_t Addr, bool SkipErase,
                            bool Verify) {
  CheckConnected();
  FCubeProgAPI->DownloadFile(FileName, Addr, SkipErase ? 1 : 0, Verify ? 1 : 0, std::string());
}

void TCubeProg::EraseSectors(uint32_t Sector, uint32_t Count) {
  CheckConnected();
  if (Count == 0)
    return;
  std::vector<uint32_t> Sectors(Count);
  for (uint32_t I = 0; I < Count; ++I)
    Sectors[I] = Sector + I;
  FCubeProgAPI->SectorErase(Sectors.data(), Count);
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
  if (HasResetMode(FResetMode))
    FCubeProgAPI->Reset(ResetModeTable[FResetMode].ResetMode);
}

std::string TCubeProg::SerialNumber() {
  CheckConnected();
  return FieldText(FDCP.serialNumber, sizeof(FDCP.serialNumber));
}

std::string TCubeProg::FirmwareVersion() {
  CheckConnected();
  return FieldText(FDCP.firmwareVersion, sizeof(FDCP.firmwareVersion));
}

std::string TCubeProg::TargetVoltage() {
  CheckConnected();
  return FieldText(FDCP.targetVoltage, sizeof(FDCP.targetVoltage));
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
