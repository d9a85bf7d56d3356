#include "pac/entry_inflater.h"

#include <zlib.h>

#include <cstdlib>

#include "pac/fast_inflater.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

const char* reason_of(const z_stream* stream) {
  return stream->msg ? stream->msg : "???";
}

void fail(EntryResult* result, Cause cause, const char* detail) {
  result->status = failure(cause);
  result->status.detail = detail;
}

// zlib's step: decodes into out until it is full with the stream going on,
// the stream ends, or a fault. With out full and the chunk used up, only the
// next chunk tells whether the stream ends there, so it reads on: an entry
// that exactly fills out never counts as too large.
InflateStep zlib_inflate_step(z_stream* stream, ArchiveInput* input,
                              unsigned char* out, size_t size, size_t* produced,
                              EntryResult* result) {
  *produced = 0;
  for (;;) {
    if (archive_input_available(*input) == 0 && !refill_archive_input(input)) {
      if (input->read_error == 0) return STEP_INPUT_ENDED;
      result->status = failure(CAUSE_ARCHIVE_READ, "", input->read_error);
      return STEP_FAILED;
    }
    stream->next_in = input->buffer.get() + input->begin;
    stream->avail_in = static_cast<uInt>(archive_input_available(*input));
    stream->next_out = out + *produced;
    stream->avail_out = static_cast<uInt>(size - *produced);
    int status = inflate(stream, Z_NO_FLUSH);
    *produced = size - stream->avail_out;
    input->begin = input->end - stream->avail_in;
    if (status == Z_STREAM_END) return STEP_ENDED;
    // zlib takes its window at the first call: memory running out there is
    // no damage, which -k would step over.
    if (status == Z_MEM_ERROR) {
      result->status = no_memory_failure();
      return STEP_FAILED;
    }
    bool stuck =
        status == Z_BUF_ERROR && stream->avail_in > 0 && *produced < size;
    if ((status != Z_OK && status != Z_BUF_ERROR) || stuck) {
      fail(result, CAUSE_DAMAGED, reason_of(stream));
      return STEP_FAILED;
    }
    if (*produced == size && stream->avail_in > 0) return STEP_OUTPUT_FULL;
  }
}

// True when the fast backend decoded the entry whole, or the output gave it
// up (result's status then says so); false when zlib must decode it again
// (the output was then told to restart).
bool inflate_fast(FastInflater* fast, ArchiveInput* input, EntryOutput* output,
                  EntryResult* result) {
  uint64_t start = archive_input_offset(*input);
  if (!peek_archive_input(input, 2) ||
      !is_zlib_header(input->buffer.get() + input->begin)) {
    return false;
  }
  fast_inflater_begin(fast);
  uint64_t produced = 0;
  for (;;) {
    size_t room_size;
    unsigned char* room = output->room(&room_size);
    if (!room) {
      result->status = failure(CAUSE_STOPPED);
      return true;
    }
    size_t got = 0;
    InflateStep step = fast_inflate_step(fast, input, room, room_size, &got);
    if (got > 0) output->filled(got);
    produced += got;
    if (step == STEP_ENDED) {
      result->size = produced;
      result->adler32 = fast_inflater_adler32(fast);
      return true;
    }
    if (step != STEP_OUTPUT_FULL) break;
  }
  if (produced > 0) output->restart();
  seek_archive_input(input, start);
  return false;
}

void inflate_zlib(EntryInflater* inflater, ArchiveInput* input,
                  EntryOutput* output, uint64_t* capacity,
                  EntryResult* result) {
  if (!inflater->zlib) {
    auto* stream = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
    if (!stream) return fail(result, CAUSE_INFLATER_START, "???");
    if (inflateInit(stream) != Z_OK) {
      fail(result, CAUSE_INFLATER_START, reason_of(stream));
      std::free(stream);
      return;
    }
    inflater->zlib.reset(stream);
  } else if (inflateReset(inflater->zlib.get()) != Z_OK) {
    return fail(result, CAUSE_INFLATER_RESET, reason_of(inflater->zlib.get()));
  }
  // The room offered ends where the output buffer would end, so that zlib
  // stops there as it stopped on the buffer's end.
  uint64_t produced = 0;
  for (;;) {
    size_t room_size;
    unsigned char* room = output->room(&room_size);
    if (!room) {
      result->status = failure(CAUSE_STOPPED);
      return;
    }
    if (room_size > *capacity - produced) room_size = *capacity - produced;
    size_t got = 0;
    InflateStep step = zlib_inflate_step(inflater->zlib.get(), input, room,
                                         room_size, &got, result);
    if (got > 0) output->filled(got);
    produced += got;
    result->size = produced;
    switch (step) {
      case STEP_ENDED:
        result->adler32 = static_cast<uint32_t>(inflater->zlib->adler);
        return;
      case STEP_OUTPUT_FULL:
        if (produced == *capacity) {
          *capacity += OUTPUT_BUFFER_STEP;
          ++result->growths;
        }
        break;
      case STEP_FAILED:
        return;
      case STEP_INPUT_ENDED:
        result->status = failure(CAUSE_ENDED);
        return;
    }
  }
}

}  // namespace

void InflateStreamDeleter::operator()(z_stream_s* stream) const {
  inflateEnd(stream);
  std::free(stream);
}

void FastInflaterDeleter::operator()(FastInflater* state) const {
  destroy_fast_inflater(state);
}

EntryResult inflate_entry(EntryInflater* inflater, ArchiveInput* input,
                          EntryOutput* output, uint64_t* capacity) {
  EntryResult result;
  uint64_t start = archive_input_offset(*input);
  if (inflater->use_fast && !inflater->fast) {
    inflater->fast.reset(create_fast_inflater());
    inflater->use_fast = inflater->fast != nullptr;
  }
  if (inflater->use_fast) {
    if (inflate_fast(inflater->fast.get(), input, output, &result)) {
      if (!result.status.ok()) return result;  // stopped
      result.fast = true;
      result.packed_size = archive_input_offset(*input) - start;
      result.growths = grow_to_fit(result.size, capacity);
      return result;
    }
    if (!result.status.ok()) return result;
  }
  inflate_zlib(inflater, input, output, capacity, &result);
  if (result.status.ok())
    result.packed_size = archive_input_offset(*input) - start;
  return result;
}

bool is_zlib_header(const unsigned char* bytes) {
  unsigned header = static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
  return (bytes[0] & 0x0F) == Z_DEFLATED && (bytes[0] >> 4) <= 7 &&
         header % 31 == 0 && (bytes[1] & 0x20) == 0;
}

uint64_t next_zlib_header(ArchiveInput* input, uint64_t from) {
  for (uint64_t offset = from;;) {
    seek_archive_input(input, offset);
    if (!peek_archive_input(input, 2)) return UINT64_MAX;
    const unsigned char* bytes = input->buffer.get() + input->begin;
    size_t available = archive_input_available(*input);
    size_t i = 0;
    while (i + 1 < available && !is_zlib_header(bytes + i)) ++i;
    offset += i;
    if (i + 1 < available) return offset;
    // Read on behind the last byte, which may begin a header.
  }
}

uint64_t grow_to_fit(uint64_t size, uint64_t* capacity) {
  if (size <= *capacity) return 0;
  uint64_t steps =
      (size - *capacity + OUTPUT_BUFFER_STEP - 1) / OUTPUT_BUFFER_STEP;
  *capacity += steps * OUTPUT_BUFFER_STEP;
  return steps;
}

}  // namespace qymorvint
