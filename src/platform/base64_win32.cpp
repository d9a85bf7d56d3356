// Base64 by the system's CryptBinaryToStringA (crypt32.dll).
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include "platform/platform.h"

namespace qymorvint {

std::string base64_text(const unsigned char* bytes, size_t size) {
  if (size == 0) return std::string();
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(size), flags, nullptr,
                            &length)) {
    return std::string();
  }
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(size), flags, text.data(),
                            &length)) {
    return std::string();
  }
  text.resize(length);  // without the terminating zero
  return text;
}

}  // namespace qymorvint
