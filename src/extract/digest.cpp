/*
 * Computes an entry's two check values side by side, Adler-32 and SHA-256: start_digest, then
 * add_to_digest for each piece in order, then finish_digest, which gives both as hexadecimal text.
 */
#include "extract/digest.h"

#include <zlib.h>

#include <cstdio>

void start_digest(EntryDigest* digest) {
  digest->adler32 = static_cast<uint32_t>(adler32(0, Z_NULL, 0));
  // A SHA-256 that cannot start is kept in failed and error; Adler-32 goes on regardless, and
  // finish_digest reports the failure.
  digest->failed = !start_sha256(&digest->sha256, &digest->error);
}

void add_to_digest(EntryDigest* digest, const unsigned char* data,
                   size_t size) {
  // zlib takes at most a uInt at a time.
  for (size_t done = 0; done < size;) {
    // A piece holds at most 2^30 bytes, which fits a uInt: a 3 GiB buffer goes in as three pieces.
    uInt piece =
        size - done > (1u << 30) ? (1u << 30) : static_cast<uInt>(size - done);
    digest->adler32 =
        static_cast<uint32_t>(adler32(digest->adler32, data + done, piece));
    done += piece;
  }
  if (!digest->failed) add_to_sha256(&digest->sha256, data, size);
}

bool finish_digest(EntryDigest* digest, DigestText* text, int* error) {
  char adler[9];
  // Eight hex digits plus the null; the Adler-32 text is set even when the SHA-256 fails.
  std::snprintf(adler, sizeof(adler), "%08x",
                static_cast<unsigned>(digest->adler32));
  text->adler32 = adler;
  unsigned char sha[SHA256_SIZE];
  if (digest->failed) {
    *error = digest->error;
    return false;
  }
  if (!finish_sha256(&digest->sha256, sha, error)) return false;
  text->sha256 = hex_text(sha, sizeof(sha));
  return true;
}
