// One JSON object (RFC 8259) built field by field, for programs that read
// our output line by line: Text() has no line break of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesspack::common {

class TJsonObject {
public:
  TJsonObject& Add(const std::string& Key, const std::string& Value);
  TJsonObject& Add(const std::string& Key, const char* Value);
  TJsonObject& Add(const std::string& Key, int64_t Value);
  TJsonObject& Add(const std::string& Key, int Value) { return Add(Key, int64_t(Value)); }
  TJsonObject& Add(const std::string& Key, uint32_t Value) { return Add(Key, int64_t(Value)); }
  TJsonObject& Add(const std::string& Key, bool Value);
  // An array of objects.
  TJsonObject& Add(const std::string& Key, const std::vector<TJsonObject>& Values);

  // "{...}" with the fields in the order they were added.
  std::string Text() const { return "{" + FFields + "}"; }

private:
  void AddRaw(const std::string& Key, const std::string& Json);

  std::string FFields;
};

// Text as a JSON string, quotes included: '"' and '\' escaped, control
// characters as \n, \r, \t or \u00XX, valid UTF-8 passed through as it is.
// A byte that is not part of valid UTF-8 (a file name in another code
// page) becomes U+FFFD, so the result is always valid JSON in UTF-8.
std::string JsonString(const std::string& Text);

} // namespace tesspack::common
