/*
 * Padding measures width with Utf8Length, so a multibyte character takes one column. Trim drops
 * every byte up to and including the space, and the comparisons fold case one byte at a time with
 * std::tolower.
 */
#include "common/Text.h"

#include <algorithm>
#include <cctype>

#include "common/CodePage.h"

namespace tesspack::common {

std::string PadLeft(const std::string& Text, int Width, char Fill) {
  int Length = static_cast<int>(Utf8Length(Text));
  // "é" is two bytes but one code point, so PadLeft("é", 3, ' ') adds two spaces; text already at
  // the width or longer comes back unchanged, never cut.
  return Length >= Width ? Text : std::string(static_cast<size_t>(Width - Length), Fill) + Text;
}

std::string PadRight(const std::string& Text, int Width, char Fill) {
  int Length = static_cast<int>(Utf8Length(Text));
  return Length >= Width ? Text : Text + std::string(static_cast<size_t>(Width - Length), Fill);
}

std::string Trim(const std::string& Text) {
  size_t First = 0, Last = Text.size();
  // Bytes are compared unsigned, so UTF-8 bytes above 127 are never taken for blanks.
  while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ')
    ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ')
    --Last;
  return Text.substr(First, Last - First);
}

bool SameText(const std::string& A, const std::string& B) {
  // Byte lengths must match first, so strings that differ in length never compare equal.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) ==
                  std::tolower(static_cast<unsigned char>(Y));
         });
}

bool EndsText(const std::string& Suffix, const std::string& Text) {
  // The length test keeps substr from starting before the beginning of Text; note that Suffix
  // comes first.
  return Text.size() >= Suffix.size() && SameText(Text.substr(Text.size() - Suffix.size()), Suffix);
}

bool StartsText(const std::string& Prefix, const std::string& Text) {
  return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

} // namespace tesspack::common
