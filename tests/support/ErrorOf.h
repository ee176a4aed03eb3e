// The message of the error an action raises, for tests that compare it.
#pragma once

#include <functional>
#include <string>

// Runs Action and returns the message of the EError it raises, or
// "(no error)" when it raises none. Other exceptions pass through.
std::string ErrorOf(const std::function<void()>& Action);
