#include "ErrorOf.h"

#include "Error.h"

std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EError& E) {
    return E.Message();
  }
  return "(no error)";
}
