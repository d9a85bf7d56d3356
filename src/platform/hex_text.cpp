/*
 * Writes bytes as lowercase hexadecimal, two digits each, the high half first: the byte 0x3F gives
 * "3f".
 */
#include "platform/platform.h"

namespace qymorvint {

std::string hex_text(const unsigned char* bytes, size_t size) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    text[2 * i] = DIGITS[bytes[i] >> 4];
    text[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace qymorvint
