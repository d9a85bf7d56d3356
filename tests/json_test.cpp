// JSON Lines: strings that are valid UTF-8, Unicode and JSON whatever bytes
// a name holds, the exact bytes beside them in base64 where they were lost,
// and objects written one field at a time.
#include "extract/json.h"

#include <gtest/gtest.h>

namespace qymorvint {

namespace {

TEST(JsonString, EscapesWhatJsonAndUtf8Require) {
  struct Case {
    const char* what;
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"ASCII", "data01.ogg", R"("data01.ogg")"},
      {"empty", "", R"("")"},
      {"Japanese", "音楽01.ogg", R"("音楽01.ogg")"},
      {"four-byte and highest characters", "\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf",
       "\"\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbf\""},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4),
       "\"\\u0000\\u0001\\u001f\x7f\""},
      {"stray bytes", "a\xff\x80z", R"("a\ufffd\ufffdz")"},
      {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"overlong in three bytes", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"cut short before ASCII", "\xe9\x9fx", R"("\ufffd\ufffdx")"},
      {"cut short at the end", "音\xe6\xa5", "\"音\\ufffd\\ufffd\""},
      {"code page 932", "\x83\x5c\x83\x74", R"("\ufffd\\\ufffdt")"},
  };
  for (const Case& c : cases) {
    std::string out = "[";
    append_json_string(&out, c.text);
    EXPECT_EQ(out, std::string("[") + c.json) << c.what;
  }
}

TEST(JsonObject, FieldsInOrderOnOneLine) {
  JsonObject object;
  add_json_string(&object, "name", "data\xff.ogg");
  add_json_number(&object, "size", 18446744073709551615u);
  add_json_number(&object, "entry", 0);
  add_json_bool(&object, "damaged", false);
  add_json_bool(&object, "written", true);
  add_json_string(&object, "sha\"256", "");
  EXPECT_EQ(finish_json_object(&object),
            "{\"name\":\"data\\ufffd.ogg\",\"size\":18446744073709551615,"
            "\"entry\":0,\"damaged\":false,\"written\":true,"
            "\"sha\\\"256\":\"\"}\n");
  // Finished, it starts over.
  EXPECT_EQ(finish_json_object(&object), "{}\n");
  add_json_number(&object, "n", 7);
  EXPECT_EQ(finish_json_object(&object), "{\"n\":7}\n");
}

// A name that lost bytes to U+FFFD carries them whole beside it; one that
// lost none gets no second field.
TEST(JsonObject, NamesThatLostBytesCarryThemInBase64) {
  JsonObject object;
  add_json_name(&object, "name", "data\xff.ogg");
  add_json_name(&object, "path", "音楽/data.ogg");
  add_json_name(&object, "archive", "");
  EXPECT_EQ(finish_json_object(&object),
            "{\"name\":\"data\\ufffd.ogg\",\"name_b64\":\"ZGF0Yf8ub2dn\","
            "\"path\":\"音楽/data.ogg\",\"archive\":\"\"}\n");
}

}  // namespace

}  // namespace qymorvint
