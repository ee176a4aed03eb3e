// The command line of one probe's child in a run on several probes.
#include <gtest/gtest.h>

#include "cli/AllProbes.h"

using namespace tesspack::cli;

// The probe options go, "--machine" comes before the command and the
// child's serial right after it; what follows "--" is the user's file
// names, kept as they are even when they look like our options.
TEST(AllProbes, ChildArgumentsReplaceTheProbeChoice) {
  using TArgs = std::vector<std::string>;
  const struct {
    TArgs Given;
    TArgs Child;
  } Cases[] = {
      {{"cli", "upload", "a.img", "--all-probes", "--programmer", "P"},
       {"--machine", "upload", "--serial=S1", "a.img", "--programmer", "P"}},
      {{"cli", "verify", "--serial", "X", "--serial=Y", "--region", "upload", "--", "--serial"},
       {"--machine", "verify", "--serial=S1", "--region", "upload", "--", "--serial"}},
      {{"cli", "reset", "--all-probes", "--", "--all-probes"},
       {"--machine", "reset", "--serial=S1", "--", "--all-probes"}},
  };
  for (const auto& C : Cases) {
    const std::string Command = C.Given[1];
    EXPECT_EQ(ChildArguments(C.Given, Command, "S1"), C.Child) << C.Given[2];
  }
}

// Only several distinct serial numbers, or every probe, make a run on
// several probes; download and regions, and the window's child, refuse it.
TEST(AllProbes, ChoiceOfProbes) {
  TProbeChoice One{false, {"A", "A"}};
  EXPECT_FALSE(One.IsMany());
  EXPECT_EQ(One.Single(), "A");
  EXPECT_EQ(ProbeChoiceProblem(One, "download", false, true), "");
  EXPECT_EQ(TProbeChoice{}.Single(), "");

  const TProbeChoice Many[] = {{true, {}}, {false, {"A", "B"}}};
  for (const TProbeChoice& C : Many) {
    EXPECT_TRUE(C.IsMany());
    EXPECT_EQ(ProbeChoiceProblem(C, "upload", true, false), "");
    EXPECT_NE(ProbeChoiceProblem(C, "download", false, false).find("download"), std::string::npos);
    EXPECT_NE(ProbeChoiceProblem(C, "reset", true, true).find("--machine"), std::string::npos);
  }
}
