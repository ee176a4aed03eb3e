/*
 * Builds JSON text. JsonString escapes bytes and checks UTF-8 through SequenceLength. Each Add
 * turns its value into JSON at once and appends it to one field string, so Text only has to add
 * the braces.
 */
#include "common/JsonObject.h"

#include "common/Format.h"

namespace tesspack::common {

namespace {

const char* const Replacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the valid UTF-8 sequence at Text[At] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when it is not one.
size_t SequenceLength(const std::string& Text, size_t At) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(At);
  size_t Length = 0;
  // Only some lead bytes narrow the second byte's range: E0 needs A0 to BF, ED needs 80 to 9F, F0
  // needs 90 to BF and F4 needs 80 to 8F.
  unsigned char Low = 0x80, High = 0xBF; // the range of the second byte
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0)
      Low = 0xA0;
    else if (Lead == 0xED)
      High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0)
      Low = 0x90;
    else if (Lead == 0xF4)
      High = 0x8F;
  } else {
    return 0;
  }
  // The length is checked first, so no byte past the end is read. Bytes after the second only need
  // to be in 80 to BF.
  if (At + Length > Text.size() || Byte(At + 1) < Low || Byte(At + 1) > High)
    return 0;
  for (size_t I = 2; I < Length; ++I)
    if (Byte(At + I) < 0x80 || Byte(At + I) > 0xBF)
      return 0;
  return Length;
}

} // namespace

std::string JsonString(const std::string& Text) {
  std::string Result = "\"";
  Result.reserve(Text.size() + 2);
  for (size_t I = 0; I < Text.size();) {
    const unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C >= 0x80) {
      const size_t Length = SequenceLength(Text, I);
      // A bad sequence replaces only its first byte, and scanning goes on at the next byte: the
      // bytes C3 28 give U+FFFD and then "(".
      if (Length == 0) {
        Result += Replacement;
        ++I;
      } else {
        Result.append(Text, I, Length);
        I += Length;
      }
      continue;
    }
    switch (C) {
    case '"':
      Result += "\\\"";
      break;
    case '\\':
      Result += "\\\\";
      break;
    case '\n':
      Result += "\\n";
      break;
    case '\r':
      Result += "\\r";
      break;
    case '\t':
      Result += "\\t";
      break;
    default:
      if (C < 0x20 || C == 0x7F)
        Result += Format("\\u%04X", static_cast<unsigned>(C));
      else
        Result += static_cast<char>(C);
    }
    ++I;
  }
  return Result + "\"";
}

void TJsonObject::AddRaw(const std::string& Key, const std::string& Json) {
  // A comma goes only between fields. Keys are not checked, so a key added twice appears twice.
  if (!FFields.empty())
    FFields += ',';
  FFields += JsonString(Key) + ':' + Json;
}

TJsonObject& TJsonObject::Add(const std::string& Key, const std::string& Value) {
  AddRaw(Key, JsonString(Value));
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& Key, const char* Value) {
  return Add(Key, std::string(Value));
}

TJsonObject& TJsonObject::Add(const std::string& Key, int64_t Value) {
  AddRaw(Key, std::to_string(Value));
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& Key, bool Value) {
  AddRaw(Key, Value ? "true" : "false");
  return *this;
}

TJsonObject& TJsonObject::Add(const std::string& Key, const std::vector<TJsonObject>& Values) {
  std::string Array = "[";
  for (size_t I = 0; I < Values.size(); ++I)
    Array += (I == 0 ? "" : ",") + Values[I].Text();
  AddRaw(Key, Array + "]");
  return *this;
}

} // namespace tesspack::common
