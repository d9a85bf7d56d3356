// JSON Lines: strings that are valid UTF-8 and JSON whatever bytes a name
// holds, and objects written one field at a time.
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
      {"stray bytes", "a\xff\x80z", R"("a\udcff\udc80z")"},
      {"overlong slash", "\xc0\xaf", R"("\udcc0\udcaf")"},
      {"overlong in three bytes", "\xe0\x80\xaf", R"("\udce0\udc80\udcaf")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
      {"cut short before ASCII", "\xe9\x9fx", R"("\udce9\udc9fx")"},
      {"cut short at the end", "音\xe6\xa5", "\"音\\udce6\\udca5\""},
      {"code page 932", "\x83\x5c\x83\x74", R"("\udc83\\\udc83t")"},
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
            "{\"name\":\"data\\udcff.ogg\",\"size\":18446744073709551615,"
            "\"entry\":0,\"damaged\":false,\"written\":true,"
            "\"sha\\\"256\":\"\"}\n");
  // Finished, it starts over.
  EXPECT_EQ(finish_json_object(&object), "{}\n");
  add_json_number(&object, "n", 7);
  EXPECT_EQ(finish_json_object(&object), "{\"n\":7}\n");
}

}  // namespace

}  // namespace qymorvint
