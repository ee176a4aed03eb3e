// Text helpers over our UTF-8 strings.
#pragma once

#include <string>

namespace tesspack::common {

std::string Trim(const std::string& Text);                 // blanks and control characters
bool SameText(const std::string& A, const std::string& B); // ASCII case ignored
bool EndsText(const std::string& Suffix, const std::string& Text);
bool StartsText(const std::string& Prefix, const std::string& Text);
// Widths count characters (code points), not bytes.
std::string PadLeft(const std::string& Text, int Width, char Fill);
std::string PadRight(const std::string& Text, int Width, char Fill);

} // namespace tesspack::common
