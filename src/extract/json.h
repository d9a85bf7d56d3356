// JSON Lines output: one object per line, for scripts.
#pragma once

#include <cstdint>
#include <string>

namespace qymorvint {

// Appends text to *out as a JSON string, quotes included, that every
// strict parser reads: valid UTF-8 and valid Unicode. Text is taken as
// UTF-8; " and \ are escaped, control characters become \n, \t and the
// like or \u00XX. Each byte that is not part of a well-formed UTF-8
// character (overlong forms and encoded surrogates included) becomes
// U+FFFD, written \ufffd; true when that happened and bytes were lost.
bool append_json_string(std::string* out, const std::string& text);

// An object built one field after another, in the order added.
struct JsonObject {
  std::string text;  // "{" and the fields so far
};

void add_json_string(JsonObject* object, const char* key,
                     const std::string& value);
// A name, a path: as add_json_string, and when the text lost bytes, a
// field "<key>_b64" beside it with the exact bytes in base64.
void add_json_name(JsonObject* object, const char* key,
                   const std::string& value);
void add_json_number(JsonObject* object, const char* key, uint64_t value);
void add_json_bool(JsonObject* object, const char* key, bool value);
// The object as one line, closed and ending in a line feed; the object is
// empty again afterwards.
std::string finish_json_object(JsonObject* object);

}  // namespace qymorvint
