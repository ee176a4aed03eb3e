#include "programmer/CubeProgrammerAPI.h"

#include <filesystem>

#include "common/CodePage.h"
#include "common/Common.h"
#include "common/Error.h"
#include "common/Platform.h"
#include "programmer/CubeProgPaths.h"
#include "programmer/StatusText.h"

namespace tesspack::programmer {

using namespace common;

namespace {

// The library finds its own helper files relative to the current directory,
// so loading and probe listing run inside its folder. The previous folder is
// held by a handle (its path may name nothing by now, or another folder) and
// comes back on every way out; Restore says when it cannot.
class TCurrentDirSwitch {
public:
  explicit TCurrentDirSwitch(const std::string& Folder) {
    if (Folder.empty())
      return;
    std::string Reason;
    FPrevious = Platform::HoldCurrentDir(Reason);
    if (FPrevious == -1)
      throw EError("Cannot keep hold of the current folder: " + Reason);
    Platform::SetCurrentDir(Folder);
  }
  ~TCurrentDirSwitch() {
    std::string Reason;
    if (FPrevious != -1)
      Platform::RestoreCurrentDir(FPrevious, Reason);
    Platform::ReleaseCurrentDir(FPrevious);
  }
  TCurrentDirSwitch(const TCurrentDirSwitch&) = delete;
  TCurrentDirSwitch& operator=(const TCurrentDirSwitch&) = delete;

  // Back in the previous folder, or the failure: going on in the library's
  // folder would put relative paths inside the installation.
  void Restore() {
    if (FPrevious == -1)
      return;
    std::string Reason;
    const bool Restored = Platform::RestoreCurrentDir(FPrevious, Reason);
    Platform::ReleaseCurrentDir(FPrevious);
    FPrevious = -1;
    if (!Restored)
      throw EError("Cannot return to the previous current folder: " + Reason);
  }

private:
  intptr_t FPrevious = -1;
};

[[noreturn]] void RaiseMissing(const char* Method) {
  throw EError(Format("%s missing", Method));
}

void CheckStatus(const char* Method, int32_t Status) {
  if (Status != 0)
    throw EError(LibraryStatusMessage(Method, Status));
}

} // namespace

// The library decodes its 8-bit text as UTF-8 on every system (on Windows
// too, where the ANSI code page would garble everything outside ASCII).
std::string CubeProgrammerText(const std::string& Utf8) {
  return Utf8;
}

std::string CubeProgrammerTextToUtf8(const std::string& Text) {
  return Text;
}

bool SectorEraseTakesFlashName(uint32_t LibraryVersion) {
  return LibraryVersion >= 0x00020007u;
}

TCubeProgrammerAPI::TCubeProgrammerAPI(const std::string& FileName) {
  // A relative name would be looked up again from inside the library's
  // folder once the current directory is switched: anchor it first.
  std::string FullName = FileName;
  if (!FileName.empty() && std::filesystem::path(FileName).is_relative())
    FullName = AbsolutePath(FileName);
  std::string Folder = ExtractFileDir(FullName);
  FBinPath = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  {
    TCurrentDirSwitch Switch(FBinPath);
    int Error = 0;
    std::string Reason = "no file name";
    // An empty name would give the running program itself on some systems.
    if (!FullName.empty())
      FLibrary = TDynamicLibrary::Load(FullName, Error, Reason);
    if (!FLibrary) {
      Platform::DebugOutput(
          Format("LoadLibrary %s: %s (%d)", FileName.c_str(), Reason.c_str(), Error));
      // The system's reason often starts with the file name itself.
      for (const std::string& Name : {FullName, FileName})
        if (!Name.empty() && Reason.rfind(Name + ": ", 0) == 0) {
          Reason.erase(0, Name.size() + 2);
          break;
        }
      // ... or names it inside ("Bad EXE format for "<file>"."): named once.
      for (const std::string& Name : {FullName, FileName})
        for (size_t At;
             !Name.empty() && (At = Reason.find("\"" + Name + "\"")) != std::string::npos;)
          Reason.replace(At, Name.size() + 2, "it");
      throw EError("Cannot load the programmer library \"" + FileName + "\": " + Reason);
    }
    Switch.Restore();
  }
  // FLibrary unloads on its own should anything below raise.
  uint32_t Version = Platform::GetLibraryVersion(FullName);
  FProcSetDisplayCallbacks = FLibrary.Proc<TProcSetDisplayCallbacks>("setDisplayCallbacks");
  FProcGetStLinkList = FLibrary.Proc<TProcGetStLinkList>("getStLinkList");
  FProcSetLoadersPath = FLibrary.Proc<TProcSetLoadersPath>("setLoadersPath");
  FProcConnectStLink = FLibrary.Proc<TProcConnectStLink>("connectStLink");
  FProcDisconnect = FLibrary.Proc<TProcDisconnect>("disconnect");
  FProcReadMemory = FLibrary.Proc<TProcReadMemory>("readMemory");
  FProcWriteMemory = FLibrary.Proc<TProcWriteMemory>("writeMemory");
  FProcDeleteInterfaceList = FLibrary.Proc<TProcDeleteInterfaceList>("deleteInterfaceList");
  FProcSetExternalLoaderPath = FLibrary.Proc<TProcSetExternalLoaderPath>("setExternalLoaderPath");
  FProcDeleteLoaders = FLibrary.Proc<TProcDeleteLoaders>("deleteLoaders");
  FProcRemoveExternalLoader = FLibrary.Proc<TProcRemoveExternalLoader>("removeExternalLoader");
  FProcGetCancelPointer = FLibrary.Proc<TProcGetCancelPointer>("getCancelPointer");
  FProcSaveMemoryToFile = FLibrary.Proc<TProcSaveMemoryToFile>("saveMemoryToFile");
  FProcDownloadFile = FLibrary.Proc<TProcDownloadFile>("downloadFile");
  // One export name, two signatures: the library's version decides.
  if (SectorEraseTakesFlashName(Version))
    FProcSectorErase_V2 = FLibrary.Proc<TProcSectorErase_V2>("sectorErase");
  else
    FProcSectorErase_V1 = FLibrary.Proc<TProcSectorErase_V1>("sectorErase");
  FProcReset = FLibrary.Proc<TProcReset>("reset");
  FProcFreeLibraryMemory = FLibrary.Proc<TProcFreeLibraryMemory>("freeLibraryMemory");
}

void TCubeProgrammerAPI::SetDisplayCallbacks(const TDisplayCallBacks& CallBacks) {
  if (!FProcSetDisplayCallbacks)
    RaiseMissing("SetDisplayCallbacks");
  FProcSetDisplayCallbacks(CallBacks);
}

int32_t TCubeProgrammerAPI::GetStLinkList(TDebugConnectParameters** StLinkList, int32_t Shared) {
  if (!FProcGetStLinkList)
    RaiseMissing("GetStLinkList");
  TCurrentDirSwitch Switch(FBinPath);
  const int32_t Count = FProcGetStLinkList(StLinkList, Shared);
  Switch.Restore();
  return Count;
}

void TCubeProgrammerAPI::DeleteInterfaceList() {
  if (!FProcDeleteInterfaceList)
    RaiseMissing("DeleteInterfaceList");
  FProcDeleteInterfaceList();
}

void TCubeProgrammerAPI::SetLoadersPath(const std::string& Path) {
  if (!FProcSetLoadersPath)
    RaiseMissing("SetLoadersPath");
  std::string Text = CubeProgrammerText(Path);
  FProcSetLoadersPath(Text.c_str());
}

void TCubeProgrammerAPI::ConnectStLink(const TDebugConnectParameters& DebugParameters) {
  if (!FProcConnectStLink)
    RaiseMissing("ConnectStLink");
  CheckStatus("ConnectStLink", FProcConnectStLink(DebugParameters));
}

void TCubeProgrammerAPI::Disconnect() {
  if (!FProcDisconnect)
    RaiseMissing("Disconnect");
  FProcDisconnect();
}

void TCubeProgrammerAPI::ReadMemory(uint32_t Address, uint8_t** Data, uint32_t Size) {
  if (!FProcReadMemory)
    RaiseMissing("ReadMemory");
  CheckStatus("ReadMemory", FProcReadMemory(Address, Data, Size));
}

void TCubeProgrammerAPI::FreeLibraryMemory(void* Buffer) {
  if (FProcFreeLibraryMemory && Buffer)
    FProcFreeLibraryMemory(Buffer);
}

void TCubeProgrammerAPI::WriteMemory(uint32_t Address, const uint8_t* Data, uint32_t Size) {
  if (!FProcWriteMemory)
    RaiseMissing("WriteMemory");
  // The library's parameter is not const but it only reads the bytes.
  char* Bytes = const_cast<char*>(reinterpret_cast<const char*>(Data));
  CheckStatus("WriteMemory", FProcWriteMemory(Address, Bytes, Size));
}

void TCubeProgrammerAPI::SetExternalLoaderPath(const std::string& Path,
                                               TExternalLoader** ExternalLoaderInfo) {
  if (!FProcSetExternalLoaderPath)
    RaiseMissing("SetExternalLoaderPath");
  std::string Text = CubeProgrammerText(Path);
  *ExternalLoaderInfo = nullptr;
  FProcSetExternalLoaderPath(Text.c_str(), ExternalLoaderInfo);
  if (!*ExternalLoaderInfo)
    throw EError("SetExternalLoaderPath failed");
}

void TCubeProgrammerAPI::DeleteLoaders() {
  if (!FProcDeleteLoaders)
    RaiseMissing("DeleteLoaders");
  FProcDeleteLoaders();
}

void TCubeProgrammerAPI::RemoveExternalLoader(const std::string& Path) {
  if (!FProcRemoveExternalLoader)
    RaiseMissing("RemoveExternalLoader");
  std::string Text = CubeProgrammerText(Path);
  FProcRemoveExternalLoader(Text.c_str());
}

int32_t* TCubeProgrammerAPI::GetCancelPointer() {
  if (!FProcGetCancelPointer)
    RaiseMissing("GetCancelPointer");
  return FProcGetCancelPointer();
}

void TCubeProgrammerAPI::SaveMemoryToFile(uint32_t Address, uint32_t Size,
                                          const std::string& FileName) {
  if (!FProcSaveMemoryToFile)
    RaiseMissing("SaveMemoryToFile");
  std::wstring Wide = Utf8ToWide(FileName);
  CheckStatus("SaveMemoryToFile", FProcSaveMemoryToFile(Address, Size, Wide.c_str()));
}

void TCubeProgrammerAPI::DownloadFile(const std::string& FilePath, uint32_t Address,
                                      uint32_t SkipErase, uint32_t Verify,
                                      const std::string& BinPath) {
  if (!FProcDownloadFile)
    RaiseMissing("DownloadFile");
  std::wstring WideFile = Utf8ToWide(FilePath);
  std::wstring WideBin = Utf8ToWide(BinPath);
  CheckStatus("DownloadFile",
              FProcDownloadFile(WideFile.c_str(), Address, SkipErase, Verify, WideBin.c_str()));
}

void TCubeProgrammerAPI::SectorErase(uint32_t* Sectors, uint32_t SectorNbr) {
  if (FProcSectorErase_V2)
    CheckStatus("SectorErase", FProcSectorErase_V2(Sectors, SectorNbr, nullptr));
  else if (FProcSectorErase_V1)
    CheckStatus("SectorErase", FProcSectorErase_V1(Sectors, SectorNbr));
  else
    RaiseMissing("SectorErase");
}

void TCubeProgrammerAPI::Reset(TDebugResetMode ResetMode) {
  if (!FProcReset)
    RaiseMissing("Reset");
  CheckStatus("Reset", FProcReset(static_cast<int32_t>(ResetMode)));
}

} // namespace tesspack::programmer
