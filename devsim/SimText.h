// Small text helpers of the simulator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Wide text from the caller (UTF-32 or UTF-16, whatever wchar_t holds) as UTF-8.
std::string SimUtf8FromWide(const wchar_t* Text);

// Paths are UTF-8 text throughout the simulator (as the library's callers pass them); these
// turn them into paths and back the same way on every system, whatever the 8-bit code page.
std::filesystem::path SimPath(const std::string& Utf8);
std::string SimPathText(const std::filesystem::path& Path);

// "0x" and eight upper-case hexadecimal digits.
std::string SimHex8(uint32_t Value);

std::string SimLower(std::string Text);
std::string SimTrim(const std::string& Text);
bool SimSameText(const std::string& A, const std::string& B); // ignoring ASCII case
std::vector<std::string> SimSplit(const std::string& Text, char Separator);

// A decimal number (with optional sign) or a hexadecimal one with "0x"; false when Text is
// anything else or does not fit 64 bits.
bool SimParseNumber(const std::string& Text, int64_t& Value);
