/*
 * Keeps a sliding window on the archive. refill moves the unread bytes to the buffer's front and
 * reads behind them at end_offset, never at or past limit. fill and peek call refill until enough
 * bytes are unread or nothing more comes. seek reuses the buffered bytes when the offset lies
 * within them.
 */
#include "pac/archive_input.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace qymorvint {

bool start_archive_input(ArchiveInput* input, FILE* file, uint64_t offset) {
  input->file = file;
  input->buffer.reset(new (std::nothrow) unsigned char[INPUT_CHUNK_SIZE]);
  input->begin = input->end = 0;
  input->end_offset = offset;
  input->read_error = 0;
  input->limit = UINT64_MAX;
  return input->buffer != nullptr;
}

bool refill_archive_input(ArchiveInput* input) {
  size_t kept = input->end - input->begin;
  // A buffer already full of unread bytes has no room to read into: true, so that fill stops
  // asking.
  if (kept == INPUT_CHUNK_SIZE) return true;
  if (kept > 0 && input->begin > 0) {
    std::memmove(input->buffer.get(), input->buffer.get() + input->begin, kept);
  }
  input->begin = 0;
  input->end = kept;
  size_t want = INPUT_CHUNK_SIZE - kept;
  // At or past limit the archive counts as ended; want is cut to what lies before limit, so with
  // limit 10 and end_offset 4 at most 6 bytes are read.
  if (input->end_offset >= input->limit) return false;
  if (input->limit - input->end_offset < want)
    want = static_cast<size_t>(input->limit - input->end_offset);
  size_t got = 0;
  Status read = read_input_at(input->file, input->end_offset,
                              input->buffer.get() + kept, want, &got);
  if (!read.ok()) {
    input->read_error = read.error;
    return false;
  }
  input->end += got;
  input->end_offset += got;
  return got > 0;
}

bool peek_archive_input(ArchiveInput* input, size_t size) {
  return fill_archive_input(input, size) >= size;
}

size_t fill_archive_input(ArchiveInput* input, size_t size) {
  while (archive_input_available(*input) < size &&
         refill_archive_input(input)) {
  }
  return archive_input_available(*input);
}

void seek_archive_input(ArchiveInput* input, uint64_t offset) {
  input->read_error = 0;
  uint64_t buffer_offset = input->end_offset - input->end;
  // The buffer holds offsets from its first byte up to end_offset inclusive; seeking exactly to
  // end_offset leaves begin equal to end, with nothing unread. Any other offset drops the buffer.
  if (offset >= buffer_offset && offset <= input->end_offset) {
    input->begin = static_cast<size_t>(offset - buffer_offset);
    return;
  }
  input->begin = input->end = 0;
  input->end_offset = offset;
}

}  // namespace qymorvint
