// Lines of a log or trace found by what they say rather than where they stand, so a test
// that checks one line survives lines added before it. Where order is the point, compare
// IndexOfLine results.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

bool ContainsLine(const std::vector<std::string>& Lines, const std::string& Line);
// The index of the first line equal to Line, or -1.
std::ptrdiff_t IndexOfLine(const std::vector<std::string>& Lines, const std::string& Line);
// Every line starting with Start, in order.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& Lines,
                                           const std::string& Start);
// The one line starting with Start; when there is none or more than one, a text saying so
// (with the lines), which no expected line equals.
std::string LineStartingWith(const std::vector<std::string>& Lines, const std::string& Start);
