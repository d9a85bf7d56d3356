/*
 * Matches an entry's first bytes against the signature table, and collects those bytes from the
 * pieces the entry arrives in.
 */
#include "pac/content_type.h"

#include <cstring>

namespace qymorvint {

namespace {

struct Signature {
  const char* bytes;
  size_t size;
  const char* extension;
};

// Tried in this order; the first match wins. Every other entry is "dat".
const Signature SIGNATURES[] = {
    {"BM", 2, "bmp"},
    {"\x89PNG", 4, "png"},
    {"OggS", 4, "ogg"},
    {"RIFF", 4, "wav"},
};

}  // namespace

const char DEFAULT_EXTENSION[] = "dat";

void add_to_head(EntryHead* head, const unsigned char* data, size_t size) {
  // At most ENTRY_HEAD_SIZE bytes are kept in all: with 3 kept and a piece of 10, one byte is
  // copied; once full, later pieces copy nothing.
  size_t wanted = ENTRY_HEAD_SIZE - head->size;
  size_t copied = size < wanted ? size : wanted;
  std::memcpy(head->bytes + head->size, data, copied);
  head->size += copied;
}

const char* detect_extension(const unsigned char* data, size_t size) {
  // A head shorter than a signature never matches it, so a one-byte entry is "dat".
  for (const Signature& signature : SIGNATURES) {
    if (size >= signature.size &&
        std::memcmp(data, signature.bytes, signature.size) == 0) {
      return signature.extension;
    }
  }
  return DEFAULT_EXTENSION;
}

bool is_known_extension(const std::string& extension) {
  if (extension == DEFAULT_EXTENSION) return true;
  for (const Signature& signature : SIGNATURES) {
    if (extension == signature.extension) return true;
  }
  return false;
}

}  // namespace qymorvint
