// The host interface's one line splitter, which every host (window,
// console, machine records) relies on.
#include <gtest/gtest.h>

#include "support/TestHost.h"

using namespace tesspack::common;

TEST(OperationHost, LogSplitsEveryLineBreakOnce) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> Cases = {
      {"", {""}},
      {"one", {"one"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"path\r\n\r\nmessage", {"path", "", "message"}},
      {"end\r\n", {"end", ""}},
      {"\r", {"", ""}},
  };
  for (const auto& [Text, Lines] : Cases) {
    TTestHost Host;
    Host.Log(Text);
    EXPECT_EQ(Host.Lines, Lines);
  }
}
