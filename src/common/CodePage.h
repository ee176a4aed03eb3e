// Text conversions. The core keeps text as UTF-8; names inside images are
// 8-bit text in the Windows "ANSI" code page, for which Windows-1252 stands
// in on every system so that images read back the same everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace tesspack::common {

// UTF-8 to Windows-1252. Returns false (and leaves Ansi unspecified) when the
// text holds a character the code page cannot hold, or is not valid UTF-8.
bool Utf8ToAnsi(const std::string& Utf8, std::string& Ansi);
// Windows-1252 to UTF-8; bytes the code page leaves undefined decode to the
// code point of the same value.
std::string AnsiToUtf8(const std::string& Ansi);

// Invalid sequences become U+FFFD.
std::wstring Utf8ToWide(const std::string& Utf8);
std::string WideToUtf8(const std::wstring& Wide);

// UTF-16 code units (no byte-order mark); invalid UTF-8 and lone surrogates
// become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& Utf8);
std::string Utf16ToUtf8(const std::u16string& Utf16);

// Appends one code point (not a surrogate) as UTF-8.
void AppendUtf8(std::string& Out, uint32_t CodePoint);

// Length in characters (code points) of UTF-8 text.
size_t Utf8Length(const std::string& Utf8);

// Unicode's simple case folding of one code point ("Ö" to "ö", "ẞ" to "ß",
// "K" as Kelvin sign to "k"), the same in every locale; a character whose
// folding takes more than one ("İ") stays as it is.
uint32_t FoldCase(uint32_t CodePoint);

} // namespace tesspack::common
