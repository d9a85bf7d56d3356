// The archive read front to back through one buffer of INPUT_CHUNK_SIZE
// bytes, so that each byte is read once; an entry that must be decoded
// again, or a search for the next entry, moves back with seek_archive_input.
// Reads go to absolute offsets, so several inputs can share one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace qymorvint {

constexpr size_t INPUT_CHUNK_SIZE = 1 << 20;

struct ArchiveInput {
  FILE* file = nullptr;
  std::unique_ptr<unsigned char[]> buffer;
  size_t begin = 0;  // the unread bytes are buffer[begin, end)
  size_t end = 0;
  uint64_t end_offset = 0;  // the archive offset of buffer[end]
  int read_error = 0;       // errno of a failed read, else 0
  // Nothing at or past this offset is read, as if the archive ended
  // there: a reader that wants one entry whose end it knows reads no more
  // than that entry, and threads reading neighbouring entries each read
  // their own bytes alone.
  uint64_t limit = UINT64_MAX;
};

// Reads file from offset on. False when the buffer cannot be had.
bool start_archive_input(ArchiveInput* input, FILE* file, uint64_t offset);

// The archive offset of the next unread byte.
inline uint64_t archive_input_offset(const ArchiveInput& input) {
  return input.end_offset - (input.end - input.begin);
}

inline size_t archive_input_available(const ArchiveInput& input) {
  return input.end - input.begin;
}

// Moves the unread bytes to the buffer's start and reads more behind them.
// False when nothing more could be read: at the archive's end, or after a
// read error (read_error set).
bool refill_archive_input(ArchiveInput* input);

// Makes at least size (at most INPUT_CHUNK_SIZE) unread bytes available,
// reading more when needed. False when the archive ends first.
bool peek_archive_input(ArchiveInput* input, size_t size);

// The same, but returns how many unread bytes there are: fewer than size
// when the archive ends first.
size_t fill_archive_input(ArchiveInput* input, size_t size);

// Goes to an absolute offset: within the buffer when it holds it, else the
// next read starts there.
void seek_archive_input(ArchiveInput* input, uint64_t offset);

}  // namespace qymorvint
