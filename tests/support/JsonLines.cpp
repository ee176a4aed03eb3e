/*
 * Parses strict JSON by recursive descent over a borrowed text, keeping the read position in FAt.
 * ParseJsonLines splits text at line breaks and demands one object per line, and the helpers at
 * the end pick fields and event texts out of the parsed objects. Errors throw std::runtime_error
 * with the position and the whole text. No whitespace is skipped anywhere, so only compact JSON
 * passes, and numbers are integers only: "1.5" stops at '.' with "text after the value".
 */
#include "support/JsonLines.h"

#include <cctype>
#include <stdexcept>

#include "common/CodePage.h"

namespace {

// Parses one text. It holds only a reference, so the text must outlive it.
class TParser {
public:
  explicit TParser(const std::string& Text) : FText(Text) {}

  TJsonValue Document() {
    TJsonValue Value = Parse();
    if (FAt != FText.size())
      Fail("text after the value");
    return Value;
  }

private:
  [[noreturn]] void Fail(const std::string& What) const {
    throw std::runtime_error(What + " at " + std::to_string(FAt) + " in: " + FText);
  }
  // Past the end this returns '\0', which matches no expected character, so Expect fails cleanly
  // at the end of the text.
  char Peek() const { return FAt < FText.size() ? FText[FAt] : '\0'; }
  void Expect(char C) {
    if (Peek() != C)
      Fail(std::string("'") + C + "' expected");
    ++FAt;
  }
  void Word(const char* Text) {
    for (const char* P = Text; *P; ++P)
      Expect(*P);
  }

  // The first character chooses the kind. Objects and arrays recurse into Parse, and "null" leaves
  // the default Kind Null.
  TJsonValue Parse() {
    TJsonValue Value;
    const char C = Peek();
    if (C == '{') {
      Value.Kind = TJsonValue::TKind::Object;
      ++FAt;
      if (Peek() == '}') {
        ++FAt;
        return Value;
      }
      for (;;) {
        // Keys go through ParseString, which expects '"', so a trailing comma as in {"a":1,} fails
        // with '"' expected.
        std::string Key = ParseString();
        Expect(':');
        // Duplicate keys are all kept in order; operator[] finds the first.
        Value.Fields.emplace_back(Key, Parse());
        if (Peek() == '}') {
          ++FAt;
          return Value;
        }
        Expect(',');
      }
    }
    if (C == '[') {
      Value.Kind = TJsonValue::TKind::Array;
      ++FAt;
      if (Peek() == ']') {
        ++FAt;
        return Value;
      }
      for (;;) {
        Value.Items.push_back(Parse());
        if (Peek() == ']') {
          ++FAt;
          return Value;
        }
        Expect(',');
      }
    }
    if (C == '"') {
      Value.Kind = TJsonValue::TKind::String;
      Value.String = ParseString();
    } else if (C == 't' || C == 'f') {
      Value.Kind = TJsonValue::TKind::Bool;
      Value.Bool = C == 't';
      Word(Value.Bool ? "true" : "false");
    } else if (C == 'n') {
      Word("null");
    } else if (C == '-' || (C >= '0' && C <= '9')) {
      Value.Kind = TJsonValue::TKind::Number;
      const size_t Start = FAt;
      if (C == '-')
        ++FAt;
      // "0" alone is accepted, but "01" and "-01" fail here.
      if (Peek() == '0' && FAt + 1 < FText.size() && std::isdigit(FText[FAt + 1]))
        Fail("leading zero");
      while (std::isdigit(static_cast<unsigned char>(Peek())))
        ++FAt;
      // Catches a lone "-" that has no digits after it.
      if (FAt == Start || (C == '-' && FAt == Start + 1))
        Fail("number expected");
      Value.Number = std::stoll(FText.substr(Start, FAt - Start));
    } else {
      Fail("value expected");
    }
    return Value;
  }

  // The explicit digit check is needed because std::stoul would also accept a sign or leading
  // spaces, or stop early at a non-digit.
  uint32_t Hex4() {
    if (FAt + 4 > FText.size())
      Fail("\\u cut short");
    const std::string Digits = FText.substr(FAt, 4);
    if (Digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      Fail("bad \\u escape");
    FAt += 4;
    return static_cast<uint32_t>(std::stoul(Digits, nullptr, 16));
  }

  // One UTF-8 sequence, checked as strictly as RFC 3629 asks.
  void CopyUtf8(std::string& Out) {
    const auto Lead = static_cast<unsigned char>(FText[FAt]);
    // Length and payload mask come from the lead byte: 0xE2 gives 3 bytes with mask 0x0F.
    size_t Length = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : 2;
    uint32_t Code = Lead & (Length == 2 ? 0x1F : Length == 3 ? 0x0F : 0x07);
    // Leads 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and leads above 0xF4 are
    // rejected, as are sequences cut off by the end of the text.
    if (Lead < 0xC2 || Lead > 0xF4 || FAt + Length > FText.size())
      Fail("invalid UTF-8");
    for (size_t I = 1; I < Length; ++I) {
      const auto Next = static_cast<unsigned char>(FText[FAt + I]);
      if ((Next & 0xC0) != 0x80)
        Fail("invalid UTF-8");
      Code = (Code << 6) | (Next & 0x3F);
    }
    // Overlong forms fail here: E0 80 80 decodes to 0, which is below the 3-byte minimum of 0x800.
    // UTF-16 surrogate values are also refused.
    const uint32_t Least = Length == 2 ? 0x80 : Length == 3 ? 0x800 : 0x10000;
    if (Code < Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
      Fail("invalid UTF-8");
    // Once validated, the bytes are copied unchanged.
    Out.append(FText, FAt, Length);
    FAt += Length;
  }

  std::string ParseString() {
    Expect('"');
    std::string Out;
    for (;;) {
      if (FAt >= FText.size())
        Fail("unterminated string");
      const auto C = static_cast<unsigned char>(FText[FAt]);
      if (C == '"') {
        ++FAt;
        return Out;
      }
      // JSON requires control characters below 0x20 to be escaped.
      if (C < 0x20)
        Fail("raw control character");
      if (C >= 0x80) {
        CopyUtf8(Out);
        continue;
      }
      ++FAt;
      if (C != '\\') {
        Out += static_cast<char>(C);
        continue;
      }
      // A backslash at the very end reads '\0' and fails as a bad escape.
      const char E = Peek();
      ++FAt;
      switch (E) {
      case '"':
      case '\\':
      case '/':
        Out += E;
        break;
      case 'b':
        Out += '\b';
        break;
      case 'f':
        Out += '\f';
        break;
      case 'n':
        Out += '\n';
        break;
      case 'r':
        Out += '\r';
        break;
      case 't':
        Out += '\t';
        break;
      case 'u': {
        uint32_t Code = Hex4();
        if (Code >= 0xD800 && Code <= 0xDBFF) {
          Expect('\\');
          Expect('u');
          const uint32_t Low = Hex4();
          if (Low < 0xDC00 || Low > 0xDFFF)
            Fail("lone surrogate");
          Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
        } else if (Code >= 0xDC00 && Code <= 0xDFFF) {
          Fail("lone surrogate");
        }
        tesspack::common::AppendUtf8(Out, Code);
        break;
      }
      default:
        Fail("bad escape");
      }
    }
  }

  // This is a reference to the caller's text. ParseJson's temporary parser lives only for the
  // duration of the call.
  const std::string& FText;
  size_t FAt = 0;
};

} // namespace

bool TJsonValue::Has(const std::string& Key) const {
  for (const auto& Field : Fields)
    if (Field.first == Key)
      return true;
  return false;
}

// A linear scan that returns the first field with a matching key.
const TJsonValue& TJsonValue::operator[](const std::string& Key) const {
  for (const auto& Field : Fields)
    if (Field.first == Key)
      return Field.second;
  throw std::runtime_error("no field \"" + Key + "\"");
}

std::vector<std::string> TJsonValue::Keys() const {
  std::vector<std::string> Result;
  for (const auto& Field : Fields)
    Result.push_back(Field.first);
  return Result;
}

TJsonValue ParseJson(const std::string& Text) {
  return TParser(Text).Document();
}

// Demanding a final line break means find never returns npos inside the loop. Empty text gives no
// objects, and an empty line fails with "value expected".
std::vector<TJsonValue> ParseJsonLines(const std::string& Text) {
  if (!Text.empty() && Text.back() != '\n')
    throw std::runtime_error("the last line has no line break: " + Text);
  std::vector<TJsonValue> Result;
  size_t Start = 0;
  while (Start < Text.size()) {
    const size_t End = Text.find('\n', Start);
    TJsonValue Value = ParseJson(Text.substr(Start, End - Start));
    if (Value.Kind != TJsonValue::TKind::Object)
      throw std::runtime_error("not an object: " + Text.substr(Start, End - Start));
    Result.push_back(std::move(Value));
    Start = End + 1;
  }
  return Result;
}

// An object without "event" throws from operator[]; a non-string event yields an empty string.
std::vector<std::string> JsonEvents(const std::vector<TJsonValue>& Objects) {
  std::vector<std::string> Result;
  for (const TJsonValue& Object : Objects)
    Result.push_back(Object["event"].String);
  return Result;
}

// Objects without "event" throw; for "line" objects, a missing "text" field throws too.
std::vector<std::string> LineTexts(const std::vector<TJsonValue>& Objects) {
  std::vector<std::string> Result;
  for (const TJsonValue& Object : Objects)
    if (Object["event"].String == "line")
      Result.push_back(Object["text"].String);
  return Result;
}
