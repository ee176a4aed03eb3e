/*
 * Small text routines shared by the simulator. Wide caller text is encoded to UTF-8, joining
 * UTF-16 surrogate pairs where wchar_t is 16-bit. Paths convert between UTF-8 strings and
 * filesystem::path through u8string. The rest format hex, lower-case and trim ASCII, split text on
 * a separator, and parse integers strictly for the settings reader.
 */
#include "SimText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

void AppendUtf8(std::string& Out, uint32_t C) {
  // Code points above U+10FFFF and unpaired surrogates become U+FFFD. Example: 0xE9 encodes as the
  // two bytes C3 A9.
  if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
    C = 0xFFFD;
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

} // namespace

std::string SimUtf8FromWide(const wchar_t* Text) {
  std::string Out;
  if (Text == nullptr)
    return Out;
  for (const wchar_t* P = Text; *P != 0; ++P) {
    uint32_t C = static_cast<uint32_t>(*P);
    if constexpr (sizeof(wchar_t) == 2) {
      C &= 0xFFFF;
      // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600. At the end of the text, P[1] is the terminator, so nothing
      // is joined.
      if (C >= 0xD800 && C <= 0xDBFF && P[1] >= 0xDC00 && P[1] <= 0xDFFF) {
        C = 0x10000 + ((C - 0xD800) << 10) + (static_cast<uint32_t>(P[1]) - 0xDC00);
        ++P;
      }
    }
    AppendUtf8(Out, C);
  }
  return Out;
}

std::filesystem::path SimPath(const std::string& Utf8) {
  // The bytes are copied unchanged into a u8string, so path reads them as UTF-8 rather than
  // through the 8-bit code page.
  return std::filesystem::path(std::u8string(Utf8.begin(), Utf8.end()));
}

std::string SimPathText(const std::filesystem::path& Path) {
  std::u8string Text = Path.u8string();
  return std::string(Text.begin(), Text.end());
}

std::string SimHex8(uint32_t Value) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "0x%08X", Value);
  return Buf;
}

std::string SimLower(std::string Text) {
  for (char& C : Text)
    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

std::string SimTrim(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && std::isspace(static_cast<unsigned char>(Text[B])))
    ++B;
  while (E > B && std::isspace(static_cast<unsigned char>(Text[E - 1])))
    --E;
  return Text.substr(B, E - B);
}

bool SimSameText(const std::string& A, const std::string& B) {
  return SimLower(A) == SimLower(B);
}

// The result always has at least one part: empty text gives one empty part, and "a, ,b" gives "a",
// "" and "b", each trimmed.
std::vector<std::string> SimSplit(const std::string& Text, char Separator) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    size_t Pos = Text.find(Separator, Start);
    Parts.push_back(SimTrim(Text.substr(Start, Pos == std::string::npos ? Pos : Pos - Start)));
    if (Pos == std::string::npos)
      return Parts;
    Start = Pos + 1;
  }
}

// Example: "-0x10" gives -16. "0x" alone is not read as hex because the length check needs a digit
// after it, so strtoull stops at 'x' and the parse fails. The leading digit check stops strtoull
// from accepting spaces or a second sign. The magnitude is capped at 2^63 - 1, so the most
// negative 64-bit value is rejected.
bool SimParseNumber(const std::string& Text, int64_t& Value) {
  std::string T = SimTrim(Text);
  if (T.empty())
    return false;
  bool Negative = false;
  size_t I = 0;
  if (T[0] == '-' || T[0] == '+') {
    Negative = T[0] == '-';
    I = 1;
  }
  int Base = 10;
  if (T.size() > I + 2 && T[I] == '0' && (T[I + 1] == 'x' || T[I + 1] == 'X')) {
    Base = 16;
    I += 2;
  }
  if (I >= T.size() || !std::isxdigit(static_cast<unsigned char>(T[I])))
    return false;
  errno = 0;
  char* End = nullptr;
  unsigned long long U = std::strtoull(T.c_str() + I, &End, Base);
  if (errno != 0 || *End != 0 || U > 0x7FFFFFFFFFFFFFFFull)
    return false;
  Value = Negative ? -static_cast<int64_t>(U) : static_cast<int64_t>(U);
  return true;
}
