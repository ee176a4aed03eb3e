// The control block of the tests' own minimal programmer library. The
// library exports it as "FakeLibState"; a test reaches it through the handle
// the code under test has loaded. Layout shared by both sides of the test
// only: it is not the vendor interface.
#pragma once

#include <cstdint>

extern "C" {

struct TFakeLibState {
  char LoadDir[1024];   // current directory while the library was loaded
  char ListDir[1024];   // current directory during the last getStLinkList
  int32_t ProbeCount;   // what getStLinkList returns
  int32_t Status;       // what every call with a status returns
  int32_t RefuseLoader; // setExternalLoaderPath leaves the record pointer alone
  int32_t CancelFlag;
  char LastPath[1024];    // last 8-bit path received
  wchar_t LastFile[1024]; // last wide file name received
  int32_t BinPathIsNull;  // downloadFile got a null binPath
  wchar_t LastBinPath[64];
  uint32_t SkipErase, Verify;
  int32_t ResetMode;
  uint8_t ListedProbe[308];    // the first record getStLinkList handed out
  uint8_t ConnectedProbe[312]; // the record connectStLink received (a current release's)
  char Calls[4096];            // export names called, one per line
};

typedef TFakeLibState* (*TFakeLibStateProc)();

} // extern "C"
