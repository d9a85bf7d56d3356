/*
 * Builds JSON Lines objects as plain text. Each add_ call appends a key and its value to the
 * object's text, opening the brace on the first key and putting a comma before later ones.
 * finish_json_object closes the object, adds a newline and empties the text for reuse. Strings are
 * escaped byte by byte, and invalid UTF-8 is replaced by U+FFFD.
 */
#include "extract/json.h"

#include "extract/utf8.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

const char HEX[] = "0123456789abcdef";

void append_u_escape(std::string* out, uint32_t code) {
  *out += "\\u";
  // Writes four hex digits, high nibble first, so 0x1F gives "001f"; only codes below 0x10000 fit.
  for (int shift = 12; shift >= 0; shift -= 4) *out += HEX[code >> shift & 15];
}

void append_key(JsonObject* object, const char* key) {
  object->text += object->text.empty() ? "{" : ",";
  append_json_string(&object->text, key);
  object->text += ':';
}

}  // namespace

bool append_json_string(std::string* out, const std::string& text) {
  bool lossy = false;
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(text.data());
  *out += '"';
  size_t at = 0;
  while (at < text.size()) {
    unsigned char c = bytes[at];
    if (c >= 0x80) {
      uint32_t code_point;
      size_t size = utf8_character(bytes + at, text.size() - at, &code_point);
      // A size of 0 means no valid character starts here. One byte becomes U+FFFD, the result is
      // flagged lossy, and the loop still advances by one.
      if (size == 0) {
        append_u_escape(out, 0xFFFD);
        lossy = true;
        size = 1;
      } else {
        out->append(text, at, size);
      }
      at += size;
      continue;
    }
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\b':
        *out += "\\b";
        break;
      case '\f':
        *out += "\\f";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (c < 0x20)
          append_u_escape(out, c);
        else
          *out += static_cast<char>(c);
    }
    ++at;
  }
  *out += '"';
  return lossy;
}

void add_json_string(JsonObject* object, const char* key,
                     const std::string& value) {
  append_key(object, key);
  append_json_string(&object->text, value);
}

void add_json_name(JsonObject* object, const char* key,
                   const std::string& value) {
  append_key(object, key);
  // Only a lossy name also gets its raw bytes in base64 under key_b64, so the exact name can be
  // recovered.
  if (!append_json_string(&object->text, value)) return;
  append_key(object, (std::string(key) + "_b64").c_str());
  append_json_string(
      &object->text,
      base64_text(reinterpret_cast<const unsigned char*>(value.data()),
                  value.size()));
}

void add_json_number(JsonObject* object, const char* key, uint64_t value) {
  append_key(object, key);
  object->text += std::to_string(value);
}

void add_json_bool(JsonObject* object, const char* key, bool value) {
  append_key(object, key);
  object->text += value ? "true" : "false";
}

std::string finish_json_object(JsonObject* object) {
  // An object with no keys still yields "{}\n".
  std::string line = object->text.empty() ? "{" : object->text;
  line += "}\n";
  object->text.clear();
  return line;
}

}  // namespace qymorvint
