/*
 * Runs an action and turns any EError it raises into that error's message.
 */
#include "support/ErrorOf.h"

#include "common/Error.h"

using namespace tesspack::common;

std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EError& E) {
    return E.Message();
  }
  return "(no error)";
}
