// JSON Lines output: one object per line, for scripts.
#pragma once

#include <cstdint>
#include <string>

namespace qymorvint {

// Appends text to *out as a JSON string, quotes included, that is always
// valid UTF-8. Text is taken as UTF-8; " and \ are escaped, control
// characters become \n, \t and the like or \u00XX. Names need not be
// UTF-8, so each byte that is not part of a well-formed UTF-8 character
// (overlong forms and encoded surrogates included) is written as the lone
// surrogate U+DC80 + byte, i.e. \udc80 to \udcff. Well-formed UTF-8 never
// holds those code points, so nothing else reads back the same, and a
// reader gets the bytes back the way Python's surrogateescape does:
// json.loads(line)["name"].encode("utf-8", "surrogateescape").
void append_json_string(std::string* out, const std::string& text);

// An object built one field after another, in the order added.
struct JsonObject {
  std::string text;  // "{" and the fields so far
};

void add_json_string(JsonObject* object, const char* key,
                     const std::string& value);
void add_json_number(JsonObject* object, const char* key, uint64_t value);
void add_json_bool(JsonObject* object, const char* key, bool value);
// The object as one line, closed and ending in a line feed; the object is
// empty again afterwards.
std::string finish_json_object(JsonObject* object);

}  // namespace qymorvint
