/*
 * Keeps an entry's Adler-32 and SHA-256 as bytes are added, and turns both into lowercase
 * hexadecimal text at the end.
 */
#include "pac/digest.h"

#include <zlib.h>

#include <cstdio>

namespace qymorvint {

void start_digest(EntryDigest* digest) {
  digest->adler32 = static_cast<uint32_t>(adler32(0, Z_NULL, 0));
  digest->started = start_sha256(&digest->sha256);
}

void add_to_digest(EntryDigest* digest, const unsigned char* data,
                   size_t size) {
  // zlib takes at most a uInt at a time.
  for (size_t done = 0; done < size;) {
    // Pieces of at most 2^30 bytes fit zlib's uInt; a 3 GiB piece takes three calls.
    uInt piece =
        size - done > (1u << 30) ? (1u << 30) : static_cast<uInt>(size - done);
    digest->adler32 =
        static_cast<uint32_t>(adler32(digest->adler32, data + done, piece));
    done += piece;
  }
  if (digest->started.ok()) add_to_sha256(&digest->sha256, data, size);
}

Status finish_digest(EntryDigest* digest, DigestText* text) {
  char adler[9];
  std::snprintf(adler, sizeof(adler), "%08x",
                static_cast<unsigned>(digest->adler32));
  text->adler32 = adler;
  // The Adler-32 text is filled in before this return, so it is still given when SHA-256 could not
  // start.
  if (!digest->started.ok()) return digest->started;
  unsigned char sha[SHA256_SIZE];
  Status finished = finish_sha256(&digest->sha256, sha);
  if (finished.ok()) text->sha256 = hex_text(sha, sizeof(sha));
  return finished;
}

}  // namespace qymorvint
