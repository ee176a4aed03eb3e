// The host interface's one line splitter and one error block, which every
// host (window, console, machine records) relies on.
#include <gtest/gtest.h>

#include "support/TestHost.h"

using namespace tesspack::common;

namespace {

class TErrorHost : public TTestHost {
public:
  std::vector<std::string> Reported;

protected:
  void ErrorLogged(const std::string& Message) override { Reported.push_back(Message); }
};

} // namespace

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

TEST(OperationHost, LogErrorWritesTheBlockAndReportsTheMessageOnce) {
  TErrorHost Host;
  Host.LogError("file\r\n\r\nCannot open");
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"", "ERROR", "", "file", "", "Cannot open"}));
  EXPECT_EQ(Host.Reported, std::vector<std::string>{"file\r\n\r\nCannot open"});

  TErrorHost Framed;
  EXPECT_FALSE(RunOperationFrame(Framed, "BUILD ...", true, [] { throw std::runtime_error("x"); }));
  EXPECT_EQ(Framed.Lines, (std::vector<std::string>{"BUILD ...", "", "", "ERROR", "", "x"}));
  EXPECT_EQ(Framed.Reported, std::vector<std::string>{"x"});
}
