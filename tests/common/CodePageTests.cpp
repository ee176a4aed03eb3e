#include <gtest/gtest.h>

#include <cstdlib>

#include "common/CodePage.h"
#include "common/Platform.h"
#include "support/Forked.h"

using namespace tesspack::common;

TEST(CodePage, RoundTripsWindows1252) {
  // "Grüße €" : ü and ß in Latin-1, € from the 0x80 block.
  std::string Ansi;
  ASSERT_TRUE(Utf8ToAnsi("Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC",
                         Ansi));
  EXPECT_EQ(Ansi, "Gr\xFC\xDF"
                  "e \x80");
  EXPECT_EQ(AnsiToUtf8(Ansi), "Gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC");
  // Every byte decodes, the undefined ones to the same code point, and
  // encodes back to itself.
  for (int B = 1; B < 256; ++B) {
    std::string One(1, static_cast<char>(B)), Back;
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(One), Back)) << B;
    EXPECT_EQ(Back, One) << B;
  }
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xC2\x81");
}

TEST(CodePage, RefusesWhatItCannotHold) {
  std::string Ansi;
  EXPECT_FALSE(Utf8ToAnsi("\xE6\x97\xA5", Ansi)); // a CJK character
  EXPECT_FALSE(Utf8ToAnsi("\xC2\x80", Ansi));     // U+0080 has no byte (0x80 is the euro)
  EXPECT_FALSE(Utf8ToAnsi("\xC3", Ansi));         // truncated sequence
  EXPECT_FALSE(Utf8ToAnsi("\xC0\xAF", Ansi));     // overlong
}

TEST(CodePage, WideAndLength) {
  std::string Text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8Length(Text), 4u);
  EXPECT_EQ(WideToUtf8(Utf8ToWide(Text)), Text);
}

TEST(CodePage, Utf16RoundTripsAndReplacesWhatIsBroken) {
  // a, é, € and a character beyond U+FFFF (a surrogate pair).
  const std::string Text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string Units = u"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(Text), Units);
  EXPECT_EQ(Utf16ToUtf8(Units), Text);
  // Lone surrogates (a low one first, a high one last) and a cut UTF-8 sequence.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'A', 0xD800}), "\xEF\xBF\xBD"
                                                               "A"
                                                               "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("A\xE2\x82"), u"A\uFFFD\uFFFD");
}

TEST(Platform, CompareTextLocaleIgnoresCaseAndIsTotal) {
  EXPECT_LT(Platform::CompareTextLocale("apps\\demo.bin", "readme.txt"), 0);
  EXPECT_LT(Platform::CompareTextLocale("Apple", "banana"), 0);
  EXPECT_LT(Platform::CompareTextLocale("apple", "Banana"), 0);
  // Equal but for case: still ordered, so two builds sort alike.
  int AB = Platform::CompareTextLocale("ABC", "abc");
  EXPECT_NE(AB, 0);
  EXPECT_EQ(Platform::CompareTextLocale("abc", "ABC"), -AB);
  EXPECT_EQ(Platform::CompareTextLocale("same", "same"), 0);
}

TEST(CodePage, FoldCaseIsUnicodeSimpleFolding) {
  const struct {
    uint32_t From, To;
  } Cases[] = {
      {U'A', U'a'},       {U'z', U'z'},         {0xD6, 0xF6},     {0xF6, 0xF6},
      {0xDF, 0xDF},       {0x1E9E, 0xDF},       {0x0130, 0x0130}, {0x03C2, 0x03C3},
      {0x03A3, 0x03C3},   {0x017F, U's'},       {0x212A, U'k'},   {0x0100, 0x0101},
      {0x0101, 0x0101},   {0x1F88, 0x1F80},     {0xAB70, 0x13A0}, {0x10400, 0x10428},
      {0x1E921, 0x1E943}, {0x10FFFF, 0x10FFFF},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(FoldCase(C.From), C.To) << std::hex << C.From;
}

// Folding beyond ASCII does not depend on the locale: in the C locale too
// "Öl" folds to "öl" and sorts after "éclair", as it does in a UTF-8 locale.
TEST(Platform, CompareTextLocaleFoldsBeyondAsciiInEveryLocale) {
#ifndef _WIN32 // the C locale set in a forked child
  std::string InC = RunForked([] {
    setenv("LC_ALL", "C", 1);
    return std::to_string(Platform::CompareTextLocale("\xC3\xA9"
                                                      "clair",
                                                      "\xC3\x96l")) +
           " " + std::to_string(Platform::CompareTextLocale("\xC3\x96l", "\xC3\xB6lig"));
  });
  EXPECT_EQ(InC, "-1 -1");
#endif
  EXPECT_LT(Platform::CompareTextLocale("\xC3\xA9"
                                        "clair",
                                        "\xC3\x96l"),
            0);
  EXPECT_GT(Platform::CompareTextLocale("\xC3\x96l", "\xC3\xA9"
                                                     "clair"),
            0);
}
