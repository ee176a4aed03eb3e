#include <gtest/gtest.h>

#include "common/Files.h"
#include "common/TransferRate.h"
#include "support/TestEnvironment.h"

using namespace tesspack::common;

// The rate counts from the first position seen (a download resumes after
// its directory scan), and nothing is told before half a second or before
// anything moved; the time left is what remains at that rate.
TEST(TransferRate, RateAndTimeLeft) {
  struct TCase {
    int64_t Max, BytesPerStep;
    std::vector<std::pair<int64_t, uint32_t>> Updates; // position, clock
    const char* Text;
  };
  const std::vector<TCase> Cases = {
      // 1 MiB of 4 MiB in 2 s: 512 KB/s, 3 MiB left: 6 s.
      {4 << 20, 1, {{0, 1000}, {1 << 20, 3000}}, "512.00 KB/s, 0:06 left"},
      // In KiB steps, resumed at 1024: the first 1024 steps are not timed.
      {4096, 1024, {{1024, 0}, {2048, 1000}}, "1024.00 KB/s, 0:02 left"},
      // Too early to tell.
      {4096, 1024, {{0, 0}, {100, 499}}, ""},
      // Nothing moved.
      {4096, 1024, {{5, 0}, {5, 5000}}, ""},
      // Not bytes: files.
      {10, 0, {{0, 0}, {5, 5000}}, ""},
      // Slow: past an hour.
      {100 << 20, 1, {{0, 0}, {1 << 20, 40000}}, "25.60 KB/s, 1:06:00 left"},
      // At the end: nothing left.
      {2048, 1, {{0, 0}, {2048, 1000}}, "2.00 KB/s, 0:00 left"},
      // The clock wraps around.
      {4 << 20, 1, {{0, 0xFFFFFC18u}, {1 << 20, 1000}}, "512.00 KB/s, 0:06 left"},
  };
  for (const TCase& Case : Cases) {
    TTransferRate Rate;
    Rate.Start(Case.Max, Case.BytesPerStep, Case.Updates.front().second);
    for (const auto& [Position, Now] : Case.Updates)
      Rate.Update(Position, Now);
    EXPECT_EQ(Rate.Text(), Case.Text) << Case.Text;
  }
}

TEST(TransferRate, DurationText) {
  const std::vector<std::pair<uint64_t, const char*>> Cases = {
      {0, "0:00"},     {59, "0:59"},      {61, "1:01"},
      {3599, "59:59"}, {3600, "1:00:00"}, {36125, "10:02:05"}};
  for (const auto& [Seconds, Text] : Cases)
    EXPECT_EQ(FormatDuration(Seconds), Text);
}

// "~" names the home folder only on its own or before a separator.
TEST(Common, ExpandHomeFolder) {
  const std::optional<std::string> Saved = GetEnvironment("HOME");
  SetEnvironment("HOME", "/home/tess/");
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"~", "/home/tess"},
      {"~/", "/home/tess/"},
      {"~/x.img", "/home/tess/x.img"},
      {"~tess/x.img", "~tess/x.img"},
      {"/data/~/x", "/data/~/x"},
      {"x~", "x~"},
      {"", ""},
  };
  for (const auto& [Path, Expanded] : Cases)
    EXPECT_EQ(ExpandHomeFolder(Path), Expanded) << Path;
  if (Saved)
    SetEnvironment("HOME", *Saved);
  else
    UnsetEnvironment("HOME");
}
