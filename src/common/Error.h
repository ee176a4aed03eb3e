// The one error type of the system: every failure is an exception carrying
// one message text. The abort request has a class of its own so that callers
// can tell it apart, but it is caught like any other error.
#pragma once

#include <stdexcept>
#include <string>

namespace tesspack::common {

class EError : public std::runtime_error {
public:
  explicit EError(const std::string& Message) : std::runtime_error(Message) {}
  std::string Message() const { return what(); }
};

class EAbortError : public EError {
public:
  EAbortError() : EError("ABORT") {}
};

} // namespace tesspack::common
