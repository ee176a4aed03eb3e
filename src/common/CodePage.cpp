/*
 * Converts between UTF-8, wide strings, UTF-16 and Windows-1252 in code, with no system converter,
 * so the results are the same everywhere. Decoding goes through NextCodePoint, which rejects
 * overlong forms, surrogates and values above U+10FFFF, and encoding goes through AppendUtf8. One
 * Windows-1252 table serves both directions.
 */
#include "common/CodePage.h"

#include <cstdint>

namespace tesspack::common {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined, which map to the code point of the same value.
const uint16_t High1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up are their own code point: 0xE9 gives U+00E9.
uint32_t DecodeAnsi(unsigned char C) {
  if (C >= 0x80 && C < 0xA0 && High1252[C - 0x80] != 0)
    return High1252[C - 0x80];
  return C;
}

} // namespace

// Example: U+00E9 is below 0x800, so 0xC0|3 and 0x80|0x29 give the bytes C3 A9.
void AppendUtf8(std::string& Out, uint32_t C) {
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

namespace {

// Decodes one code point at I; returns false on an invalid sequence.
bool NextCodePoint(const std::string& S, size_t& I, uint32_t& C) {
  unsigned char B = static_cast<unsigned char>(S[I]);
  int Extra;
  if (B < 0x80) {
    C = B;
    Extra = 0;
  } else if ((B & 0xE0) == 0xC0) {
    C = B & 0x1F;
    Extra = 1;
  } else if ((B & 0xF0) == 0xE0) {
    C = B & 0x0F;
    Extra = 2;
  } else if ((B & 0xF8) == 0xF0) {
    C = B & 0x07;
    Extra = 3;
  } else {
    ++I;
    return false;
  }
  // The last continuation byte must lie inside S.
  if (I + static_cast<size_t>(Extra) >= S.size()) {
    ++I;
    return false;
  }
  for (int K = 1; K <= Extra; ++K) {
    unsigned char N = static_cast<unsigned char>(S[I + K]);
    if ((N & 0xC0) != 0x80) {
      ++I;
      return false;
    }
    C = (C << 6) | (N & 0x3F);
  }
  static const uint32_t MinValue[4] = {0, 0x80, 0x800, 0x10000};
  I += Extra + 1;
  if (C < MinValue[Extra] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
    return false;
  return true;
}

// Code units of a wide string: UTF-16 where a unit is 16 bits wide
// (std::u16string, wchar_t on some systems), one unit per code point where
// it is wider.
template <typename TUnits> TUnits Utf8ToUnits(const std::string& Utf8) {
  using TUnit = typename TUnits::value_type;
  TUnits Out;
  Out.reserve(Utf8.size());
  size_t I = 0;
  while (I < Utf8.size()) {
    uint32_t C;
    // Each rejected step yields one U+FFFD.
    if (!NextCodePoint(Utf8, I, C))
      C = 0xFFFD;
    // Above U+FFFF a 16-bit unit takes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D83D DE00.
    if (sizeof(TUnit) == 2 && C >= 0x10000) {
      C -= 0x10000;
      Out += static_cast<TUnit>(0xD800 + (C >> 10));
      Out += static_cast<TUnit>(0xDC00 + (C & 0x3FF));
    } else {
      Out += static_cast<TUnit>(C);
    }
  }
  return Out;
}

template <typename TUnits> std::string UnitsToUtf8(const TUnits& Units) {
  std::string Out;
  Out.reserve(Units.size());
  for (size_t I = 0; I < Units.size(); ++I) {
    uint32_t C = static_cast<uint32_t>(Units[I]);
    // A high surrogate joins a following low one; left unpaired, it becomes U+FFFD, as does a lone
    // low surrogate.
    if (sizeof(Units[I]) == 2 && C >= 0xD800 && C <= 0xDBFF && I + 1 < Units.size()) {
      uint32_t Low = static_cast<uint32_t>(Units[I + 1]);
      if (Low >= 0xDC00 && Low <= 0xDFFF) {
        C = 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00);
        ++I;
      }
    }
    // Also catches 32-bit wide values beyond Unicode.
    if (C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
      C = 0xFFFD;
    AppendUtf8(Out, C);
  }
  return Out;
}

} // namespace

bool Utf8ToAnsi(const std::string& Utf8, std::string& Ansi) {
  Ansi.clear();
  Ansi.reserve(Utf8.size());
  size_t I = 0;
  while (I < Utf8.size()) {
    uint32_t C;
    if (!NextCodePoint(Utf8, I, C))
      return false;
    // These code points equal their byte in Windows-1252.
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) {
      Ansi += static_cast<char>(C);
      continue;
    }
    bool Found = false;
    for (int K = 0; K < 32; ++K) {
      // An undefined entry maps back to its own byte value, so U+0081 becomes byte 0x81, just as
      // AnsiToUtf8 reads it.
      uint32_t Mapped = High1252[K] != 0 ? High1252[K] : static_cast<uint32_t>(0x80 + K);
      if (Mapped == C) {
        Ansi += static_cast<char>(0x80 + K);
        Found = true;
        break;
      }
    }
    if (!Found)
      return false;
  }
  return true;
}

std::string AnsiToUtf8(const std::string& Ansi) {
  std::string Out;
  Out.reserve(Ansi.size());
  for (char C : Ansi)
    AppendUtf8(Out, DecodeAnsi(static_cast<unsigned char>(C)));
  return Out;
}

std::wstring Utf8ToWide(const std::string& Utf8) {
  return Utf8ToUnits<std::wstring>(Utf8);
}

std::string WideToUtf8(const std::wstring& Wide) {
  return UnitsToUtf8(Wide);
}

std::u16string Utf8ToUtf16(const std::string& Utf8) {
  return Utf8ToUnits<std::u16string>(Utf8);
}

std::string Utf16ToUtf8(const std::u16string& Utf16) {
  return UnitsToUtf8(Utf16);
}

// Counts the bytes that are not continuation bytes, without checking validity: "é" is two bytes
// and one character.
size_t Utf8Length(const std::string& Utf8) {
  size_t Count = 0;
  for (char C : Utf8)
    if ((static_cast<unsigned char>(C) & 0xC0) != 0x80)
      ++Count;
  return Count;
}

} // namespace tesspack::common
