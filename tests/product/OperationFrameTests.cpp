// The operation frame and its error block, the same in every front end.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/Error.h"
#include "product/OperationFrame.h"
#include "support/TestHost.h"

using namespace tesspack::common;
using namespace tesspack::product;

namespace {

// Keeps each message passed to ErrorLogged, so a test can check that an error was reported exactly
// once.
class TErrorHost : public TTestHost {
public:
  std::vector<std::string> Reported;
  void ErrorLogged(const std::string& Message) override { Reported.push_back(Message); }
};

} // namespace

TEST(OperationFrame, SuccessErrorAndAbort) {
  TTestHost Host;
  // On success the frame logs the title, a blank line, the body's lines, a blank line and "DONE",
  // calls SetBusy twice and returns true.
  EXPECT_TRUE(RunOperationFrame(Host, "BUILD ...", true, [&] { Host.Log("line"); }));
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"BUILD ...", "", "line", "", "DONE"}));
  EXPECT_EQ(Host.SetBusyCalls, 2);

  Host.Lines.clear();
  // An EError makes the frame return false and log an error block after the title: blank, "ERROR",
  // blank and the message.
  EXPECT_FALSE(RunOperationFrame(Host, "VERIFY ...", true, [] { throw EError("verify failed"); }));
  EXPECT_EQ(Host.Lines,
            (std::vector<std::string>{"VERIFY ...", "", "", "ERROR", "", "verify failed"}));

  // The frame clears an old request first, so only a new one aborts.
  Host.Lines.clear();
  Host.RequestAbort();
  // With true as the third argument, the earlier RequestAbort is cleared, so the first CheckAbort
  // passes. The second request makes CheckAbort log "=> ABORT", and the frame ends with "ABORT" as
  // its error.
  EXPECT_FALSE(RunOperationFrame(Host, "EXTRACT ...", true, [&] {
    Host.CheckAbort();
    Host.RequestAbort();
    Host.CheckAbort();
  }));
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"EXTRACT ...", "", "", "=> ABORT", "", "ERROR",
                                                  "", "ABORT"}));

  // Reset does not clear the request.
  Host.Lines.clear();
  Host.RequestAbort();
  // With false, the pending request survives, and the body's first CheckAbort aborts.
  EXPECT_FALSE(RunOperationFrame(Host, "RESET ...", false, [&] { Host.CheckAbort(); }));
  EXPECT_EQ(Host.Lines.back(), "ABORT");
}

TEST(OperationFrame, ErrorBlockIsLoggedAndReportedOnce) {
  TErrorHost Host;
  // The message is split at its CRLF breaks into separate log lines, but ErrorLogged gets the
  // original text, unsplit, once.
  LogErrorBlock(Host, "file\r\n\r\nCannot open");
  EXPECT_EQ(Host.Lines, (std::vector<std::string>{"", "ERROR", "", "file", "", "Cannot open"}));
  EXPECT_EQ(Host.Reported, std::vector<std::string>{"file\r\n\r\nCannot open"});

  TErrorHost Framed;
  // A std::runtime_error is caught as well, and its what() text is both logged and reported once.
  EXPECT_FALSE(RunOperationFrame(Framed, "BUILD ...", true, [] { throw std::runtime_error("x"); }));
  EXPECT_EQ(Framed.Lines, (std::vector<std::string>{"BUILD ...", "", "", "ERROR", "", "x"}));
  EXPECT_EQ(Framed.Reported, std::vector<std::string>{"x"});
}
