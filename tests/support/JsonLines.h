// A strict reader of JSON lines for tests: whatever the program prints must
// be valid JSON (RFC 8259, UTF-8), one object a line, or the test fails
// with the line that is not.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TJsonValue {
  enum class TKind { Null, Bool, Number, String, Array, Object };
  TKind Kind = TKind::Null;
  bool Bool = false;
  int64_t Number = 0; // integers only: all our numbers are counts
  std::string String; // decoded to UTF-8
  std::vector<TJsonValue> Items;
  std::vector<std::pair<std::string, TJsonValue>> Fields; // in order

  bool Has(const std::string& Key) const;
  // The field named Key; throws std::runtime_error when there is none.
  const TJsonValue& operator[](const std::string& Key) const;
  // The keys of an object, in order.
  std::vector<std::string> Keys() const;
};

// One JSON value and nothing else; throws std::runtime_error naming what is wrong.
TJsonValue ParseJson(const std::string& Text);
// Every line of Text (which must end with a line break) as one object.
std::vector<TJsonValue> ParseJsonLines(const std::string& Text);
// The texts of the "line" objects among Objects, in order: the log's lines
// a JSON run carried.
std::vector<std::string> LineTexts(const std::vector<TJsonValue>& Objects);
// The "event" field of each object.
std::vector<std::string> JsonEvents(const std::vector<TJsonValue>& Objects);
