/*
 * Reads and changes this process's environment through the C library.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>

const char* TempFolderVariable() {
  return "TMPDIR";
}

// The final 1 makes setenv replace an existing value.
void SetEnvironment(const std::string& Name, const std::string& Value) {
  ::setenv(Name.c_str(), Value.c_str(), 1);
}

void UnsetEnvironment(const std::string& Name) {
  ::unsetenv(Name.c_str());
}

// An unset variable gives nullopt; a set but empty one gives an empty string.
std::optional<std::string> GetEnvironment(const std::string& Name) {
  const char* Value = std::getenv(Name.c_str());
  if (Value == nullptr)
    return std::nullopt;
  return std::string(Value);
}
