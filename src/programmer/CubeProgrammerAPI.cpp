#include "programmer/CubeProgrammerAPI.h"

#include <filesystem>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/Platform.h"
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
  explicit TCurrentDirSwitch(const std::filesystem::path& Folder) {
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

TCubeProgrammerAPI::TCubeProgrammerAPI(const std::filesystem::path& FileName) {
  // A relative name would be looked up again from inside the library's
  // folder once the current directory is switched: anchor it first.
  const std::filesystem::path FullName = AbsolutePath(FileName);
  const std::filesystem::path Folder = FullName.parent_path();
  // With a trailing separator, as the library's folder has always been given.
  FBinPath = Folder.empty() ? std::filesystem::path() : Folder / std::filesystem::path();
  {
    TCurrentDirSwitch Switch(FBinPath);
    int Error = 0;
    std::string Reason = "no file name";
    // An empty name would give the running program itself on some systems.
    if (!FullName.empty())
      FLibrary = TDynamicLibrary::Load(FullName, Error, Reason);
    if (!FLibrary) {
      Platform::DebugOutput(
          Format("LoadLibrary %s: %s (%d)", FromPath(FileName).c_str(), Reason.c_str(), Error));
      // The system's reason often starts with the file name itself.
      for (const std::string& Name : {FromPath(FullName), FromPath(FileName)})
        if (!Name.empty() && Reason.rfind(Name + ": ", 0) == 0) {
          Reason.erase(0, Name.size() + 2);
          break;
        }
      // ... or names it inside ("Bad EXE format for "<file>"."): named once.
      for (const std::string& Name : {FromPath(FullName), FromPath(FileName)})
        for (size_t At;
             !Name.empty() && (At = Reason.find("\"" + Name + "\"")) != std::string::npos;)
          Reason.replace(At, Name.size() + 2, "it");
      throw EError("Cannot load the programmer library \"" + FromPath(FileName) + "\": " + Reason);
    }
    Switch.Restore();
  }
  // FLibrary unloads on its own should anything below raise.
  FProcSetDisplayCallbacks = FLibrary.Proc<TProcSetDisplayCallbacks>("setDisplayCallbacks");
  FProcGetStLinkList = FLibrary.Proc<TProcGetStLinkList>("getStLinkList");
  FProcSetLoadersPath = FLibrary.Proc<TProcSetLoadersPath>("setLoadersPath");
  FProcConnectStLink = FLibrary.Proc<TProcConnectStLink>("connectStLink");
  FProcDisconnect = FLibrary.Proc<TProcDisconnect>("disconnect");
  FProcReadMemory = FLibrary.Proc<TProcReadMemory>("readMemory");
  FProcDeleteInterfaceList = FLibrary.Proc<TProcDeleteInterfaceList>("deleteInterfaceList");
  FProcSetExternalLoaderPath = FLibrary.Proc<TProcSetExternalLoaderPath>("setExternalLoaderPath");
  FProcGetCancelPointer = FLibrary.Proc<TProcGetCancelPointer>("getCancelPointer");
  FProcSaveMemoryToFile = FLibrary.Proc<TProcSaveMemoryToFile>("saveMemoryToFile");
  FProcDownloadFile = FLibrary.Proc<TProcDownloadFile>("downloadFile");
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

void TCubeProgrammerAPI::SetLoadersPath(const std::filesystem::path& Path) {
  if (!FProcSetLoadersPath)
    RaiseMissing("SetLoadersPath");
  // The library reads its 8-bit text as UTF-8 on every system, Windows too:
  // our text goes unchanged.
  FProcSetLoadersPath(FromPath(Path).c_str());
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

void TCubeProgrammerAPI::SetExternalLoaderPath(const std::string& Path,
                                               TExternalLoader** ExternalLoaderInfo) {
  if (!FProcSetExternalLoaderPath)
    RaiseMissing("SetExternalLoaderPath");
  *ExternalLoaderInfo = nullptr;
  FProcSetExternalLoaderPath(Path.c_str(), ExternalLoaderInfo);
  if (!*ExternalLoaderInfo)
    throw EError("SetExternalLoaderPath failed");
}

int32_t* TCubeProgrammerAPI::GetCancelPointer() {
  if (!FProcGetCancelPointer)
    RaiseMissing("GetCancelPointer");
  return FProcGetCancelPointer();
}

void TCubeProgrammerAPI::SaveMemoryToFile(uint32_t Address, uint32_t Size,
                                          const std::filesystem::path& FileName) {
  if (!FProcSaveMemoryToFile)
    RaiseMissing("SaveMemoryToFile");
  std::wstring Wide = Utf8ToWide(FromPath(FileName));
  CheckStatus("SaveMemoryToFile", FProcSaveMemoryToFile(Address, Size, Wide.c_str()));
}

void TCubeProgrammerAPI::DownloadFile(const std::filesystem::path& FilePath, uint32_t Address,
                                      uint32_t SkipErase, uint32_t Verify,
                                      const std::filesystem::path& BinPath) {
  if (!FProcDownloadFile)
    RaiseMissing("DownloadFile");
  std::wstring WideFile = Utf8ToWide(FromPath(FilePath));
  std::wstring WideBin = Utf8ToWide(FromPath(BinPath));
  CheckStatus("DownloadFile",
              FProcDownloadFile(WideFile.c_str(), Address, SkipErase, Verify, WideBin.c_str()));
}

void TCubeProgrammerAPI::Reset(TDebugResetMode ResetMode) {
  if (!FProcReset)
    RaiseMissing("Reset");
  CheckStatus("Reset", FProcReset(static_cast<int32_t>(ResetMode)));
}

} // namespace tesspack::programmer
