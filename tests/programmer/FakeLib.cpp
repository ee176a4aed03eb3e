// A stand-in programmer library that only records what reaches it. Built in
// variants that leave out exports (FAKE_NO_STLINK_LIST, FAKE_NO_EXPORTS)
// to show how the binding copes with an incomplete library.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <unistd.h>

#include "FakeLib.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TFakeLibState State;
[[maybe_unused]] uint8_t Memory[256];
[[maybe_unused]] char Loader[324];

[[maybe_unused]] void Called(const char* Name) {
  size_t Used = std::strlen(State.Calls);
  size_t Length = std::strlen(Name);
  if (Used + Length + 2 < sizeof State.Calls) {
    std::memcpy(State.Calls + Used, Name, Length);
    State.Calls[Used + Length] = '\n';
    State.Calls[Used + Length + 1] = '\0';
  }
}

[[maybe_unused]] void CopyPath(const char* Path) {
  std::strncpy(State.LastPath, Path ? Path : "(null)", sizeof State.LastPath - 1);
}

[[maybe_unused]] void CopyWide(wchar_t* Target, size_t Size, const wchar_t* Text) {
  std::wcsncpy(Target, Text ? Text : L"(null)", Size - 1);
}

__attribute__((constructor)) void Loaded() {
  if (!getcwd(State.LoadDir, sizeof State.LoadDir))
    State.LoadDir[0] = '\0';
  State.ProbeCount = 1;
}

} // namespace

FAKE_EXPORT TFakeLibState* FakeLibState() {
  return &State;
}

#ifndef FAKE_NO_EXPORTS

// Records are declared here as plain bytes and pointers of the right size
// (not from the binding's header, so a layout slip there is not mirrored).
struct TCallBacks {
  void* Pointers[3];
};

FAKE_EXPORT void setDisplayCallbacks(TCallBacks CallBacks) {
  (void)CallBacks;
  Called("setDisplayCallbacks");
}

#ifndef FAKE_NO_STLINK_LIST
FAKE_EXPORT int getStLinkList(void** List, int Shared) {
  (void)Shared;
  static uint8_t Probes[2][308];
  Called("getStLinkList");
  if (!getcwd(State.ListDir, sizeof State.ListDir))
    State.ListDir[0] = '\0';
  // Every byte distinct from zero, so a field the caller should pass through
  // untouched shows when it is not.
  for (int P = 0; P < 2; ++P) {
    for (int I = 0; I < 308; ++I)
      Probes[P][I] = static_cast<uint8_t>(I * 13 + 1 + P);
    std::memset(Probes[P] + 8, 0, 33);
    std::memcpy(Probes[P] + 8, P == 0 ? "FAKE0" : "FAKE1", 5);
    Probes[P][76] = 4; // connectionMode PRE_RESET_MODE
    Probes[P][80] = 2; // resetMode CORE_RESET
  }
  std::memcpy(State.ListedProbe, Probes[0], 308);
  if (State.ProbeCount > 0)
    *List = Probes;
  return State.ProbeCount;
}
#endif

FAKE_EXPORT void setLoadersPath(const char* Path) {
  Called("setLoadersPath");
  CopyPath(Path);
}

// As a current release takes it: 312 bytes, speed last. The list above is spaced 308 bytes
// apart, so a caller that copies 312 listed bytes passes the next record's first bytes.
struct alignas(4) TProbeBytes {
  uint8_t Bytes[312];
};

FAKE_EXPORT int connectStLink(TProbeBytes Probe) {
  Called("connectStLink");
  std::memcpy(State.ConnectedProbe, Probe.Bytes, 312);
  return State.Status;
}

FAKE_EXPORT void disconnect() {
  Called("disconnect");
}

FAKE_EXPORT int readMemory(unsigned Address, unsigned char** Data, unsigned Size) {
  (void)Address, (void)Size;
  Called("readMemory");
  *Data = Memory;
  return State.Status;
}

FAKE_EXPORT void deleteInterfaceList() {
  Called("deleteInterfaceList");
}

FAKE_EXPORT void setExternalLoaderPath(const char* Path, void** Info) {
  Called("setExternalLoaderPath");
  CopyPath(Path);
  if (!State.RefuseLoader)
    *Info = Loader;
}

FAKE_EXPORT int* getCancelPointer() {
  Called("getCancelPointer");
  return &State.CancelFlag;
}

FAKE_EXPORT int saveMemoryToFile(unsigned Address, unsigned Size, const wchar_t* FileName) {
  (void)Address, (void)Size;
  Called("saveMemoryToFile");
  CopyWide(State.LastFile, 1024, FileName);
  return State.Status;
}

FAKE_EXPORT int downloadFile(const wchar_t* FilePath, unsigned Address, unsigned SkipErase,
                             unsigned Verify, const wchar_t* BinPath) {
  (void)Address;
  Called("downloadFile");
  CopyWide(State.LastFile, 1024, FilePath);
  State.BinPathIsNull = BinPath == nullptr;
  CopyWide(State.LastBinPath, 64, BinPath);
  State.SkipErase = SkipErase;
  State.Verify = Verify;
  return State.Status;
}

FAKE_EXPORT int reset(int Mode) {
  Called("reset");
  State.ResetMode = Mode;
  return State.Status;
}

#endif // FAKE_NO_EXPORTS
