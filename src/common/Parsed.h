// The outcome of reading a text: the value, or the message that says what
// the text should have been. A parser returns it instead of raising, so a
// caller that only checks (the window before it starts an operation, the
// command line before it runs one) gets the message without a catch, and one
// that goes on takes the value or raises the message at once.
#pragma once

#include <string>
#include <utility>

#include "common/Error.h"

namespace tesspack::common {

template <typename T> class TParsed {
public:
  static TParsed Value(T Value) { return TParsed(true, std::move(Value), std::string()); }
  static TParsed Failure(std::string Message) { return TParsed(false, T(), std::move(Message)); }

  bool Ok() const { return FOk; }
  // Meaningful only when Ok.
  const T& Get() const { return FValue; }
  // Empty when Ok.
  const std::string& Message() const { return FMessage; }
  // The value, or the message raised as an EError.
  const T& OrRaise() const {
    if (!Ok())
      throw EError(FMessage);
    return FValue;
  }

private:
  TParsed(bool IsOk, T Value, std::string Message)
      : FOk(IsOk), FValue(std::move(Value)), FMessage(std::move(Message)) {}

  bool FOk;
  T FValue;
  std::string FMessage;
};

} // namespace tesspack::common
