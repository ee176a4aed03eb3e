#pragma once

#include <string>

#include "Host.h"

// The directory of an image as "tesspack-cli list" prints it: one line per
// entry exactly as Extract logs it (name padded to the longest name, size
// text padded to 10), under an executable package one indented line per
// segment (TqxListingLines), then an empty line and "%d file(s)".
void ListImage(TOperationHost& Host, const std::string& ImageFile);
