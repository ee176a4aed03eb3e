// The JSON writer: every text gives valid JSON that reads back as the text
// (bytes that are not UTF-8 as U+FFFD), in the escapes RFC 8259 asks for.
#include <gtest/gtest.h>

#include "common/JsonObject.h"
#include "support/JsonLines.h"

using namespace tesspack::common;

TEST(JsonObject, StringsAreEscapedAndReadBack) {
  const std::string Fffd = "\xEF\xBF\xBD";
  const struct {
    std::string Text;
    std::string Json;    // between the quotes
    std::string ReadsAs; // what a reader decodes
  } Cases[] = {
      {"", "", ""},
      {"plain text 1.5 KB", "plain text 1.5 KB", "plain text 1.5 KB"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
      {"apps\\demo.bin", "apps\\\\demo.bin", "apps\\demo.bin"},
      {"a\nb\rc\td", "a\\nb\\rc\\td", "a\nb\rc\td"},
      {std::string("\x01\x1F\x7F", 3), "\\u0001\\u001F\\u007F", std::string("\x01\x1F\x7F", 3)},
      {std::string("a\0b", 3), "a\\u0000b", std::string("a\0b", 3)},
      {"/ stays", "/ stays", "/ stays"},
      // Valid UTF-8 goes through as it is: two, three and four bytes.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Each byte outside valid UTF-8 becomes one U+FFFD, what follows is kept.
      {"a\xFF"
       "b",
       "a" + Fffd + "b", "a" + Fffd + "b"},
      {"M\xFCller", "M" + Fffd + "ller", "M" + Fffd + "ller"},  // a code-page name
      {"\xC3", Fffd, Fffd},                                     // cut short at the end
      {"\xC3(", Fffd + "(", Fffd + "("},                        // cut short by ASCII
      {"\xC0\xAF", Fffd + Fffd, Fffd + Fffd},                   // overlong '/'
      {"\xED\xA0\x80", Fffd + Fffd + Fffd, Fffd + Fffd + Fffd}, // a surrogate
      {"\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd, Fffd + Fffd + Fffd + Fffd}, // > U+10FFFF
      {"\x80\xBF", Fffd + Fffd, Fffd + Fffd}, // continuation bytes alone
  };
  for (const auto& C : Cases) {
    const std::string Json = JsonString(C.Text);
    EXPECT_EQ(Json, "\"" + C.Json + "\"") << C.Json;
    TJsonValue Read;
    ASSERT_NO_THROW(Read = ParseJson(Json)) << C.Json;
    EXPECT_EQ(Read.String, C.ReadsAs) << C.Json;
  }
}

// Fields keep their order and their types; keys are escaped like values.
TEST(JsonObject, FieldsKeepOrderAndType) {
  TJsonObject Segment;
  Segment.Add("address", uint32_t(0xFFFFFFFF)).Add("stored", 0);
  TJsonObject Object;
  Object.Add("event", "file")
      .Add("size", int64_t(-1))
      .Add("big", int64_t(1) << 40)
      .Add("ok", true)
      .Add("damaged", false)
      .Add("say \"x\"", std::string("y"))
      .Add("segments", std::vector<TJsonObject>{Segment, TJsonObject()})
      .Add("none", std::vector<TJsonObject>{});
  EXPECT_EQ(Object.Text(),
            "{\"event\":\"file\",\"size\":-1,\"big\":1099511627776,\"ok\":true,\"damaged\":false,"
            "\"say \\\"x\\\"\":\"y\",\"segments\":[{\"address\":4294967295,\"stored\":0},{}],"
            "\"none\":[]}");
  const TJsonValue Read = ParseJson(Object.Text());
  EXPECT_EQ(Read.Keys(), (std::vector<std::string>{"event", "size", "big", "ok", "damaged",
                                                   "say \"x\"", "segments", "none"}));
  EXPECT_EQ(Read["segments"].Items.at(0)["address"].Number, 4294967295);
  EXPECT_EQ(TJsonObject().Text(), "{}");
}

// The test's own reader refuses what is not JSON, so the tests above
// cannot pass on output that only looks right.
TEST(JsonObject, TheTestReaderIsStrict) {
  for (const std::string Bad :
       {"", "{", "{\"a\":1,}", "{\"a\" 1}", "\"a\nb\"", "\"\\x41\"", "\"\xFF\"", "\"\xC0\xAF\"",
        "\"\\uD800\"", "01", "{} {}", "{\"a\":tru}"})
    EXPECT_THROW(ParseJson(Bad), std::runtime_error) << Bad;
  EXPECT_EQ(ParseJson("\"\\uD83D\\uDE00\\u00e9\"").String, "\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_THROW(ParseJsonLines("{}\n[]\n"), std::runtime_error);
  EXPECT_THROW(ParseJsonLines("{}"), std::runtime_error);
  EXPECT_EQ(ParseJsonLines("{\"event\":\"a\"}\n{\"event\":\"b\"}\n").size(), 2u);
}
