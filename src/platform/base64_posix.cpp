// Base64 by nettle.
#include <nettle/base64.h>

#include "platform/platform.h"

namespace qymorvint {

// Nettle's raw length is four characters for every three bytes, rounded up: 5 bytes make 8.
std::string base64_text(const unsigned char* bytes, size_t size) {
  std::string text(BASE64_ENCODE_RAW_LENGTH(size), '\0');
  base64_encode_raw(text.data(), size, bytes);
  return text;
}

}  // namespace qymorvint
