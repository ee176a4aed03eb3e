/*
 * Checks that each reset mode maps to its settings name and stored integer and back, that the
 * window list keeps this order with distinct labels, and that any other name or value maps to no
 * mode.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "programmer/ResetMode.h"

using namespace tesspack::programmer;

TEST(ResetModeNames, EveryModeRoundTripsThroughItsNameAndStoredValue) {
  // The stored values are the settings files' own: a change breaks saved files.
  const struct {
    TResetMode Mode;
    const char* Name;
    int Stored;
  } Cases[] = {{TResetMode::Hardware, "hardware", 0},
               {TResetMode::Software, "software", 1},
               {TResetMode::Core, "core", 2}};
  // Matching counts mean the table below covers every listed mode.
  ASSERT_EQ(ResetModeNames.size(), std::size(Cases));
  std::set<std::string> Labels;
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const auto& Case = Cases[I];
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ResetModeNames[I].Mode, Case.Mode); // the window list's order
    EXPECT_EQ(ResetModeNameOf(Case.Mode).Name, std::string(Case.Name));
    EXPECT_EQ(ResetModeNameOf(Case.Mode).Stored, Case.Stored);
    EXPECT_EQ(ResetModeFromName(Case.Name), Case.Mode);
    EXPECT_EQ(ResetModeFromStored(Case.Stored), Case.Mode);
    Labels.insert(ResetModeNameOf(Case.Mode).Label);
  }
  // The set size equals the case count only if no two modes share a label.
  EXPECT_EQ(Labels.size(), std::size(Cases));
}

TEST(ResetModeNames, NamesReadInAnyCaseAndNothingElseReads) {
  EXPECT_EQ(ResetModeFromName("HARDWARE"), TResetMode::Hardware);
  EXPECT_EQ(ResetModeFromName("Core"), TResetMode::Core);
  // Only a whole name matches, in any case. Prefixes, extra characters, spaces and newlines do
  // not.
  for (const char* Word : {"", "hard", "hardwarex", " core", "none", "Hardware\n"})
    EXPECT_EQ(ResetModeFromName(Word), std::nullopt) << '"' << Word << '"';
  for (int Stored : {-1, 3, 255, -100})
    EXPECT_EQ(ResetModeFromStored(Stored), std::nullopt) << Stored;
}
