#include <gtest/gtest.h>

#include "CodePage.h"
#include "Platform.h"

TEST(CodePage, RoundTripsWindows1252) {
  // "Grüße €" : ü and ß in Latin-1, € from the 0x80 block.
  std::string Ansi;
  ASSERT_TRUE(Utf8ToAnsi("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", Ansi));
  EXPECT_EQ(Ansi, "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(AnsiToUtf8(Ansi), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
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
  EXPECT_FALSE(Utf8ToAnsi("\xE6\x97\xA5", Ansi));   // a CJK character
  EXPECT_FALSE(Utf8ToAnsi("\xC2\x80", Ansi));       // U+0080 has no byte (0x80 is the euro)
  EXPECT_FALSE(Utf8ToAnsi("\xC3", Ansi));           // truncated sequence
  EXPECT_FALSE(Utf8ToAnsi("\xC0\xAF", Ansi));       // overlong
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
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDC00, u'A', 0xD800}), "\xEF\xBF\xBD" "A" "\xEF\xBF\xBD");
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
