#include "support/TestEnvironment.h"

#include <cstdlib>
#include <cwchar>

#include "common/CodePage.h"

using namespace tesspack::common;

// The wide environment is the one the system's own look-ups (GetTempPathW) read.

const char* TempFolderVariable() {
  return "TMP";
}

void SetEnvironment(const std::string& Name, const std::string& Value) {
  ::_wputenv_s(Utf8ToWide(Name).c_str(), Utf8ToWide(Value).c_str());
}

void UnsetEnvironment(const std::string& Name) {
  ::_wputenv_s(Utf8ToWide(Name).c_str(), L""); // an empty value removes it
}

std::optional<std::string> GetEnvironment(const std::string& Name) {
  const wchar_t* Value = ::_wgetenv(Utf8ToWide(Name).c_str());
  if (Value == nullptr)
    return std::nullopt;
  return WideToUtf8(Value);
}
