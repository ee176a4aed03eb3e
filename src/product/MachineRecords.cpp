/*
 * Encodes and decodes the one-line records the child writes in machine mode. Make escapes a value
 * and puts it behind its tag and a space. Parse splits a line and undoes the escaping with
 * Unescape. EncodeProbe and DecodeProbe pack the four probe fields into one tab-joined value,
 * which Make then escapes.
 */
#include "product/MachineRecords.h"

#include <cstdio>
#include <iterator>

namespace tesspack::product {

namespace MachineRecord {

namespace {

// Returns the value 0 to 15 for a hex digit in either case, and -1 for anything else; Unescape
// treats -1 as no escape.
int HexDigit(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  return -1;
}

} // namespace

std::string Escape(const std::string& Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    // The backslash is doubled first, so Unescape can tell a literal backslash from the start of
    // an escape.
    if (C == '\\') {
      Result += "\\\\";
    } else if (C == '\n') {
      Result += "\\n";
    } else if (C == '\r') {
      Result += "\\r";
    } else if (Byte < 0x20 || Byte == 0x7F) {
      char Hex[5];
      std::snprintf(Hex, sizeof(Hex), "\\x%02X", Byte);
      Result += Hex;
    } else {
      Result += C;
    }
  }
  return Result;
}

std::string Unescape(const std::string& Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // A lone backslash at the very end is copied as it is.
    if (Text[I] != '\\' || I + 1 >= Text.size()) {
      Result += Text[I];
      continue;
    }
    const char Next = Text[I + 1];
    if (Next == '\\' || Next == 'n' || Next == 'r') {
      Result += Next == 'n' ? '\n' : Next == 'r' ? '\r' : '\\';
      ++I;
    } else if (Next == 'x' && I + 3 < Text.size() && HexDigit(Text[I + 2]) >= 0 &&
               HexDigit(Text[I + 3]) >= 0) {
      Result += static_cast<char>(HexDigit(Text[I + 2]) * 16 + HexDigit(Text[I + 3]));
      I += 3;
    } else {
      Result += Text[I];
    }
  }
  return Result;
}

std::string EncodeProbe(const TProbeRecord& Fields) {
  std::string Value;
  for (const std::string* Field :
       {&Fields.SerialNumber, &Fields.FirmwareVersion, &Fields.TargetVoltage, &Fields.Board}) {
    // A tab goes before every field but the first, so four fields give three tabs.
    if (Field != &Fields.SerialNumber)
      Value += '\t';
    for (char C : *Field)
      Value += C == '\t' ? ' ' : C;
  }
  return Value;
}

TProbeRecord DecodeProbe(const std::string& Value) {
  TProbeRecord Result;
  std::string* Fields[] = {&Result.SerialNumber, &Result.FirmwareVersion, &Result.TargetVoltage,
                           &Result.Board};
  size_t Index = 0;
  // Each tab moves to the next field, so "S1\t2.0" fills only SerialNumber and FirmwareVersion and
  // leaves the other two empty.
  for (char C : Value) {
    if (C != '\t')
      *Fields[Index] += C;
    else if (++Index == std::size(Fields))
      break; // fields beyond the known ones belong to a later program
  }
  return Result;
}

std::string Make(char Tag, const std::string& Text) {
  std::string Record(1, Tag);
  Record += ' ';
  Record += Escape(Text);
  Record += '\n';
  return Record;
}

// A line must have a tag and a space at index 1; "L " gives tag 'L' with an empty value.
bool Parse(const std::string& Line, char& Tag, std::string& Value) {
  if (Line.size() < 2 || Line[1] != ' ')
    return false;
  Tag = Line[0];
  Value = Unescape(Line.substr(2));
  return true;
}

} // namespace MachineRecord

} // namespace tesspack::product
