// The records of the window's child channel.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "product/MachineRecords.h"

using namespace tesspack::product;

TEST(MachineRecords, EscapeKeepsARecordOnOneLine) {
  // Each pair is raw text and its escaped form. A backslash doubles, "\n" and "\r" become letter
  // escapes, other control bytes including 0x7F become "\x" with two uppercase hex digits, and
  // UTF-8 bytes above 0x7F pass unchanged.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""},
      {"READ 0090100000 - 00901117FF ...", "READ 0090100000 - 00901117FF ..."},
      {"apps\\demo.bin", "apps\\\\demo.bin"},
      {"a\nb\r\nc", "a\\nb\\r\\nc"},
      {"tab\tbell\a\x7F", "tab\\x09bell\\x07\\x7F"},
      {"\\n is no break", "\\\\n is no break"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  for (const auto& [Text, Escaped] : Cases) {
    EXPECT_EQ(MachineRecord::Escape(Text), Escaped);
    EXPECT_EQ(MachineRecord::Unescape(Escaped), Text);
    // Make ends the record with exactly one newline. Escaping leaves no earlier break and no
    // carriage return, so the first '\n' must be the last character.
    const std::string Record = MachineRecord::Make('L', Text);
    EXPECT_EQ(Record.find('\n'), Record.size() - 1);
    EXPECT_EQ(Record.find('\r'), std::string::npos);
    char Tag = 0;
    std::string Value;
    // Parse is given the record without its trailing newline and must give back the tag and the
    // unescaped value.
    ASSERT_TRUE(MachineRecord::Parse(Record.substr(0, Record.size() - 1), Tag, Value));
    EXPECT_EQ(Tag, 'L');
    EXPECT_EQ(Value, Text);
  }
  // Cut or unknown escapes stand as they are.
  EXPECT_EQ(MachineRecord::Unescape("end\\"), "end\\");
  // "\q" is no known escape and "\x4" has only one hex digit, so both stay literal.
  EXPECT_EQ(MachineRecord::Unescape("\\q\\x4"), "\\q\\x4");
  char Tag;
  std::string Value;
  // A record is the tag, a blank and the value, as the "B ..." record below shows. "L" has nothing
  // after the tag and "Lx" has no blank, so both are refused.
  EXPECT_FALSE(MachineRecord::Parse("L", Tag, Value));
  EXPECT_FALSE(MachineRecord::Parse("Lx", Tag, Value));
}

// A probe crosses as one B record: a tab would split a field, so it
// becomes a space; a value from a program with fewer or more fields still
// reads.
TEST(MachineRecords, ProbeRecordSurvivesTheChannel) {
  const TProbeRecord Probe{"0670FF3638425743", "V3J7M2", "", "Board\twith tab"};
  const std::string Record =
      MachineRecord::Make(MachineRecord::Probe, MachineRecord::EncodeProbe(Probe));
  // The fields are joined by tabs, which Escape writes as "\x09". The empty third field leaves two
  // separators side by side, and the tab inside the board name has already become a blank.
  EXPECT_EQ(Record, "B 0670FF3638425743\\x09V3J7M2\\x09\\x09Board with tab\n");
  char Tag = 0;
  std::string Value;
  ASSERT_TRUE(MachineRecord::Parse(Record.substr(0, Record.size() - 1), Tag, Value));
  EXPECT_EQ(Tag, MachineRecord::Probe);
  EXPECT_EQ(MachineRecord::DecodeProbe(Value),
            (TProbeRecord{"0670FF3638425743", "V3J7M2", "", "Board with tab"}));

  // DecodeProbe splits on tabs. Missing fields stay empty, and any field after the fourth is
  // dropped.
  const struct {
    const char* Value;
    TProbeRecord Probe;
  } Cases[] = {
      {"", {}},
      {"SN1", {"SN1", "", "", ""}},
      {"SN1\tV2", {"SN1", "V2", "", ""}},
      {"SN1\tV2\t3.3\tBoard\tlater field", {"SN1", "V2", "3.3", "Board"}},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MachineRecord::DecodeProbe(C.Value), C.Probe) << C.Value;
}
