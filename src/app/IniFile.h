// The settings file: an INI text read whole into memory and written back
// whole. Sections and keys the program does not know survive a save, in
// their places; comments and empty lines do not. Names compare without
// regard to case. A file that starts with a byte-order mark (UTF-8, UTF-16
// LE or BE) is written back in that encoding with its mark; any other file,
// and a new one, is UTF-8 without mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesspack::app {

enum class TIniEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

class TIniFile {
public:
  // Reads the whole file; a missing file gives no sections. A file that
  // exists but cannot be read raises the file error.
  explicit TIniFile(const std::string& FileName);
  // An empty file in memory, bound to no file name.
  TIniFile() = default;

  const std::string& FileName() const { return FFileName; }
  TIniEncoding Encoding() const { return FEncoding; }

  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Key) const;

  // A key present with an empty value gives the empty text, not Default.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  // "0x"/"0X" followed by hexadecimal digits, or the platform's integer
  // syntax (decimal, "$" hexadecimal). Empty, unreadable or outside the
  // 32-bit range: Default.
  int ReadInteger(const std::string& Section, const std::string& Key, int Default) const;
  // True when the value reads as an integer other than 0.
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

  // An existing key gets the new value in its place; a new key goes to the
  // end of its section; a new section goes to the end of the file.
  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Key, int Value);
  void WriteBool(const std::string& Section, const std::string& Key, bool Value);

  // The file as it will be written, as UTF-8 text with CR LF line ends.
  std::string Text() const;
  // Writes the whole file back in its encoding, under a unique name beside
  // it, renamed into place when complete; raises the file error.
  void UpdateFile() const;

  // Parses text (UTF-8) as the contents of a file; used by the constructor.
  void SetText(const std::string& Text);

private:
  struct TLine {
    std::string Name; // the key, or the whole line when it holds no "="
    std::string Value;
    bool HasValue = false;
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
  };

  const TSection* FindSection(const std::string& Section) const;
  TSection* FindSection(const std::string& Section);
  static const TLine* FindLine(const TSection& Section, const std::string& Key);

  std::string FFileName;
  TIniEncoding FEncoding = TIniEncoding::Utf8;
  std::vector<TSection> FSections;
};

// Decoding and encoding of the file's bytes; exposed for the tests.
TIniEncoding DetectIniEncoding(const std::string& Bytes);
std::string DecodeIniBytes(const std::string& Bytes, TIniEncoding Encoding); // mark removed
std::string EncodeIniText(const std::string& Utf8, TIniEncoding Encoding);   // mark added

} // namespace tesspack::app
