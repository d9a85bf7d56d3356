// What an entry holds, told by its first bytes: the one table of
// signatures and the extensions they give ("bmp", "png", "ogg", "wav",
// else "dat").
#pragma once

#include <cstddef>
#include <string>

namespace qymorvint {

// An entry's first bytes: enough to tell its type.
constexpr size_t ENTRY_HEAD_SIZE = 4;

struct EntryHead {
  unsigned char bytes[ENTRY_HEAD_SIZE] = {};
  size_t size = 0;
};

// The extension of an entry that matches no signature.
extern const char DEFAULT_EXTENSION[];

// Keeps the first bytes of an entry handed over in pieces.
void add_to_head(EntryHead* head, const unsigned char* data, size_t size);

// The extension of an entry whose data begin with the first size bytes of
// data: only the entry's own bytes are looked at.
const char* detect_extension(const unsigned char* data, size_t size);
inline const char* detect_extension(const EntryHead& head) {
  return detect_extension(head.bytes, head.size);
}

// True for an extension of the table, "dat" included.
bool is_known_extension(const std::string& extension);

}  // namespace qymorvint
