/*
 * Finds log lines by content: exact matches by position, prefix matches as a list, and a single
 * prefix match that reports its own failure as text.
 */
#include "support/LogLines.h"

#include <algorithm>

bool ContainsLine(const std::vector<std::string>& Lines, const std::string& Line) {
  return IndexOfLine(Lines, Line) >= 0;
}

std::ptrdiff_t IndexOfLine(const std::vector<std::string>& Lines, const std::string& Line) {
  auto It = std::find(Lines.begin(), Lines.end(), Line);
  return It == Lines.end() ? -1 : It - Lines.begin();
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& Lines,
                                           const std::string& Start) {
  std::vector<std::string> Found;
  for (const std::string& Line : Lines)
    if (Line.compare(0, Start.size(), Start) == 0)
      Found.push_back(Line);
  return Found;
}

std::string LineStartingWith(const std::vector<std::string>& Lines, const std::string& Start) {
  std::vector<std::string> Found = LinesStartingWith(Lines, Start);
  if (Found.size() == 1)
    return Found.front();
  // For no match this reads "(0 lines start with "x" in:", followed by each line on its own
  // indented row.
  std::string Text = "(" + std::to_string(Found.size()) + " lines start with \"" + Start + "\" in:";
  for (const std::string& Line : Lines)
    Text += "\n  " + Line;
  return Text + ")";
}
