#include "image/ImageNames.h"

#include <cstdio>

#include "common/CodePage.h"

namespace tesspack::image {

using namespace common;

bool HoldsControlCharacter(const std::string& Text) {
  for (unsigned char C : Text)
    if (C < 0x20 || C == 0x7F)
      return true;
  return false;
}

std::string ShownName(const std::string& Text) {
  std::string Shown;
  Shown.reserve(Text.size());
  const auto Escape = [&](unsigned Code) {
    char Buffer[8];
    std::snprintf(Buffer, sizeof(Buffer), "\\x%02X", Code);
    Shown += Buffer;
  };
  for (size_t I = 0; I < Text.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C < 0x20 || C == 0x7F) {
      Escape(C);
    } else if (C == 0xC2 && I + 1 < Text.size() &&
               static_cast<unsigned char>(Text[I + 1]) >= 0x80 &&
               static_cast<unsigned char>(Text[I + 1]) <= 0x9F) {
      // U+0080 to U+009F in UTF-8: some terminals act on these too.
      Escape(static_cast<unsigned char>(Text[++I]));
    } else {
      Shown += static_cast<char>(C);
    }
  }
  return Shown;
}

namespace {

char Upper(char C) {
  return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

} // namespace

std::string WindowsNameProblem(const std::string& Part) {
  if (!Part.empty() && (Part.back() == '.' || Part.back() == ' '))
    return "Windows drops a dot or space at the end of a name";
  // The device is meant whatever follows the first dot, and blanks before
  // it are dropped as well.
  std::string Base = Part.substr(0, Part.find('.'));
  while (!Base.empty() && Base.back() == ' ')
    Base.pop_back();
  for (char& C : Base)
    C = Upper(C);
  const bool Device =
      Base == "CON" || Base == "PRN" || Base == "AUX" || Base == "NUL" ||
      (Base.size() == 4 && (Base.compare(0, 3, "COM") == 0 || Base.compare(0, 3, "LPT") == 0) &&
       Base[3] >= '1' && Base[3] <= '9');
  return Device ? "a device name on Windows" : std::string();
}

std::string TemporaryFileTarget(const std::string& FileName) {
  const size_t Unique = 6, Suffix = 4; // "XXXXXX", ".tmp"
  if (FileName.size() < 1 + 1 + Unique + Suffix ||
      FileName.compare(FileName.size() - Suffix, Suffix, ".tmp") != 0)
    return std::string();
  const size_t Dot = FileName.size() - Suffix - Unique - 1;
  if (FileName[Dot] != '.')
    return std::string();
  for (size_t I = Dot + 1; I < Dot + 1 + Unique; ++I) {
    const char C = FileName[I];
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')))
      return std::string();
  }
  return FileName.substr(0, Dot);
}

std::u16string FoldedName(const std::string& Name) {
  std::u16string Folded = Utf8ToUtf16(Name);
  // Surrogates stay as they are: no character outside the first plane has
  // a simple folding that an image name (Windows-1252) could hold.
  for (char16_t& C : Folded)
    if (C < 0xD800 || C > 0xDFFF)
      C = static_cast<char16_t>(FoldCase(C));
  return Folded;
}

} // namespace tesspack::image
