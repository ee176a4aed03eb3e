// Environment variables for tests that point the code under test somewhere else, the same
// way on every system.
#pragma once

#include <optional>
#include <string>

// The variable that names the folder for temporary files: TMPDIR on POSIX systems, TMP on
// Windows (the first one the system's temporary folder is looked up from).
const char* TempFolderVariable();

// Sets or removes a variable of this process (UTF-8 values).
void SetEnvironment(const std::string& Name, const std::string& Value);
void UnsetEnvironment(const std::string& Name);
std::optional<std::string> GetEnvironment(const std::string& Name);
