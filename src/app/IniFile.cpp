/*
 * Loads the INI settings file and writes it back. The constructor reads the raw bytes,
 * DetectIniEncoding picks the encoding from a byte-order mark, DecodeIniBytes turns them into
 * UTF-8, and SetText splits that text into sections of key lines kept in file order. Reads and
 * writes go through FindSection and FindLine, which match names without regard to case, on that
 * in-memory list. UpdateFile rebuilds CR LF text with Text, encodes it with EncodeIniText in the
 * encoding the file was read in, and replaces the file whole through TAtomicFile.
 */
#include "app/IniFile.h"

#include <climits>

#include "common/AtomicFile.h"
#include "common/CodePage.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Numbers.h"
#include "common/Stream.h"
#include "common/Text.h"

namespace tesspack::app {

using namespace common;

namespace {

const char Utf8Mark[] = "\xEF\xBB\xBF";

// The UTF-16 bytes in the given byte order from Start on; a trailing odd
// byte is no character and is dropped.
std::string Utf16BytesToUtf8(const std::string& Bytes, size_t Start, bool BigEndian) {
  std::u16string Units;
  Units.reserve(Bytes.size() / 2);
  for (size_t I = Start; I + 1 < Bytes.size(); I += 2) {
    uint8_t A = static_cast<uint8_t>(Bytes[I]), B = static_cast<uint8_t>(Bytes[I + 1]);
    // Little endian puts the low byte first: the bytes 0x41 0x00 give the unit 0x0041 in LE and
    // 0x4100 in BE.
    Units += static_cast<char16_t>(BigEndian ? (A << 8 | B) : (B << 8 | A));
  }
  return Utf16ToUtf8(Units);
}

std::string Utf8ToUtf16Bytes(const std::string& Text, bool BigEndian) {
  std::string Out;
  for (char16_t U : Utf8ToUtf16(Text)) {
    // Each unit becomes two bytes: 0x00E9 gives 0xE9 0x00 in LE and 0x00 0xE9 in BE.
    char Hi = static_cast<char>(U >> 8), Lo = static_cast<char>(U & 0xFF);
    Out += BigEndian ? Hi : Lo;
    Out += BigEndian ? Lo : Hi;
  }
  return Out;
}

// Lines end with CR LF, LF or a lone CR.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\r' || Text[I] == '\n') {
      Lines.push_back(Text.substr(Start, I - Start));
      // A CR directly followed by LF ends one line, not two, so "a\r\nb" gives "a","b", while
      // "a\r\rb" gives "a","","b".
      if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')
        ++I;
      Start = I + 1;
    }
  }
  // Text after the last line end makes a last line; a trailing line end adds no empty line.
  if (Start < Text.size())
    Lines.push_back(Text.substr(Start));
  return Lines;
}

} // namespace

TIniEncoding DetectIniEncoding(const std::string& Bytes) {
  // compare stops at the string's end, so a file shorter than three bytes fails to match here
  // instead of throwing.
  if (Bytes.compare(0, 3, Utf8Mark) == 0)
    return TIniEncoding::Utf8Bom;
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFF &&
      static_cast<uint8_t>(Bytes[1]) == 0xFE)
    return TIniEncoding::Utf16LE;
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE &&
      static_cast<uint8_t>(Bytes[1]) == 0xFF)
    return TIniEncoding::Utf16BE;
  return TIniEncoding::Utf8;
}

std::string DecodeIniBytes(const std::string& Bytes, TIniEncoding Encoding) {
  switch (Encoding) {
  case TIniEncoding::Utf8Bom:
    // Only the three mark bytes are dropped; the rest is taken as UTF-8 unchanged.
    return Bytes.substr(3);
  case TIniEncoding::Utf16LE:
    // Start at byte 2 to skip the two-byte mark.
    return Utf16BytesToUtf8(Bytes, 2, false);
  case TIniEncoding::Utf16BE:
    return Utf16BytesToUtf8(Bytes, 2, true);
  case TIniEncoding::Utf8:
    break;
  }
  return Bytes;
}

std::string EncodeIniText(const std::string& Utf8, TIniEncoding Encoding) {
  switch (Encoding) {
  case TIniEncoding::Utf8Bom:
    return Utf8Mark + Utf8;
  case TIniEncoding::Utf16LE:
    return "\xFF\xFE" + Utf8ToUtf16Bytes(Utf8, false);
  case TIniEncoding::Utf16BE:
    return "\xFE\xFF" + Utf8ToUtf16Bytes(Utf8, true);
  case TIniEncoding::Utf8:
    break;
  }
  return Utf8;
}

TIniFile::TIniFile(const std::string& FileName) : FFileName(FileName) {
  // Something other than a file under that name (a folder) is not "missing":
  // opening it reports why it cannot be read.
  std::error_code Error;
  if (!std::filesystem::is_regular_file(ToPath(FileName), Error) &&
      !std::filesystem::is_directory(ToPath(FileName), Error))
    return;
  TFileStream Stream(ToPath(FileName), TFileOpenMode::Read);
  std::string Bytes(static_cast<size_t>(Stream.Size()), '\0');
  Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  // The encoding is kept so that UpdateFile writes the file back the same way.
  FEncoding = DetectIniEncoding(Bytes);
  SetText(DecodeIniBytes(Bytes, FEncoding));
}

void TIniFile::SetText(const std::string& Text) {
  // Parsing replaces every section read before.
  FSections.clear();
  TSection* Current = nullptr;
  for (const std::string& Raw : SplitLines(Text)) {
    std::string Line = Trim(Raw);
    // Only a semicolon at the start of the trimmed line marks a comment; such lines and blank
    // lines are not kept, so a save drops them.
    if (Line.empty() || Line[0] == ';')
      continue;
    // "[ Main ]" opens the section "Main" and "[]" one with an empty name; a repeated header adds
    // a second section, which lookups never reach because FindSection returns the first match.
    if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
      FSections.push_back({Trim(Line.substr(1, Line.size() - 2)), {}});
      // Current is taken after push_back, because adding a section can move the earlier ones.
      Current = &FSections.back();
      continue;
    }
    // Lines before the first header belong to no section and are dropped.
    if (!Current)
      continue;
    TLine Entry;
    // Split at the first '=': "a = b=c" gives the name "a" and the value "b=c". A line without '='
    // is kept and written back, but FindLine never matches it.
    size_t Equals = Line.find('=');
    if (Equals == std::string::npos) {
      Entry.Name = Line;
    } else {
      Entry.Name = Trim(Line.substr(0, Equals));
      Entry.Value = Trim(Line.substr(Equals + 1));
      Entry.HasValue = true;
    }
    Current->Lines.push_back(std::move(Entry));
  }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& Section) const {
  for (const TSection& S : FSections)
    if (SameText(S.Name, Section))
      return &S;
  return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(const std::string& Section) {
  return const_cast<TSection*>(static_cast<const TIniFile*>(this)->FindSection(Section));
}

const TIniFile::TLine* TIniFile::FindLine(const TSection& Section, const std::string& Key) {
  for (const TLine& L : Section.Lines)
    if (L.HasValue && SameText(L.Name, Key))
      return &L;
  return nullptr;
}

bool TIniFile::SectionExists(const std::string& Section) const {
  return FindSection(Section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
  const TSection* S = FindSection(Section);
  return S && FindLine(*S, Key);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  const TSection* S = FindSection(Section);
  const TLine* L = S ? FindLine(*S, Key) : nullptr;
  return L ? L->Value : Default;
}

int TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int Default) const {
  std::string Text = ReadString(Section, Key, "");
  // "0x1F" becomes "$1F", the "$" hexadecimal form that TryStrToInt64 reads as 31; a bare "0x" is
  // left as it is and then fails to parse.
  if (Text.size() >= 3 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
    Text = "$" + Text.substr(2);
  int64_t Value = 0;
  // Parsing as 64 bits lets the range test catch values such as "4294967295", which return
  // Default.
  if (Text.empty() || !TryStrToInt64(Text, Value) || Value < INT_MIN || Value > INT_MAX)
    return Default;
  return static_cast<int>(Value);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  // Default is passed as 1 or 0, so an absent or unreadable value gives Default back; "2" reads as
  // true.
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key,
                           const std::string& Value) {
  TSection* S = FindSection(Section);
  if (!S) {
    // A new section keeps the caller's spelling of its name.
    FSections.push_back({Section, {}});
    S = &FSections.back();
  }
  TLine* L = const_cast<TLine*>(FindLine(*S, Key));
  if (!L) {
    S->Lines.push_back({Key, Value, true});
    return;
  }
  // The stored name takes the caller's spelling: writing "KEY" over "key" saves "KEY".
  L->Name = Key;
  L->Value = Value;
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int Value) {
  WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}

std::string TIniFile::Text() const {
  std::string Out;
  for (const TSection& S : FSections) {
    Out += "[" + S.Name + "]\r\n";
    for (const TLine& L : S.Lines)
      Out += (L.HasValue ? L.Name + "=" + L.Value : L.Name) + "\r\n";
    // Each section ends with an empty line, the last one included.
    Out += "\r\n";
  }
  return Out;
}

void TIniFile::UpdateFile() const {
  std::string Bytes = EncodeIniText(Text(), FEncoding);
  // Never written over in place: a full disk or a crash would cut the
  // file, and the user's own sections after the cut would be gone.
  TAtomicFile File(ToPath(FFileName));
  File.Stream().WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  File.Commit();
}

} // namespace tesspack::app
