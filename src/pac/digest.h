// The check values told of an entry for scripts (--json, --sha256): zlib's
// Adler-32, as the archive stores it, and SHA-256, as sha256sum computes
// it, both of the entry's bytes as extraction writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qymorvint {

struct EntryDigest {
  uint32_t adler32 = 1;  // zlib's starting value
  Sha256 sha256;
  Status started;  // how starting the hash went
};

struct DigestText {
  std::string adler32;  // 8 lowercase hexadecimal digits
  std::string sha256;   // 64 lowercase hexadecimal digits
};

void start_digest(EntryDigest* digest);
void add_to_digest(EntryDigest* digest, const unsigned char* data, size_t size);
// The values of the bytes added since the start; fails when the system
// could not hash them.
Status finish_digest(EntryDigest* digest, DigestText* text);

}  // namespace qymorvint
