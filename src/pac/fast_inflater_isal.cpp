// The fast backend: ISA-L's inflate, made to accept exactly what zlib
// accepts. ISA-L takes Huffman codes that zlib refuses as incomplete, so the
// stream is decoded one deflate block at a time: zlib checks each dynamic
// block's header (it stops right after it), then ISA-L decodes the block,
// primed with the block's first bits and the entry's last 32 KiB, and told
// that the block is the last so that it stops at its end. Stored blocks
// are copied here; the Adler-32 trailer is checked here.
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "pac/fast_inflater.h"

namespace qymorvint {

namespace {

constexpr uint32_t WINDOW_SIZE = 32768;
// A dynamic block's header takes at most 5 + 5 + 4 bits, 19 code length
// codes of 3 bits and 316 code lengths of at most 14 bits: under 600 bytes.
constexpr size_t LONGEST_HEADER = 1024;

enum Phase {
  PHASE_ZLIB_HEADER,
  PHASE_BLOCK_START,
  PHASE_CODED,
  PHASE_STORED,
  PHASE_TRAILER
};

}  // namespace

struct FastInflater {
  inflate_state state;
  z_stream headers;  // raw zlib inflate, only to check block headers
  Phase phase;
  uint64_t bit_position;  // PHASE_BLOCK_START, PHASE_TRAILER: where it is
  bool last;              // the block in progress is the stream's last
  uint32_t stored_left;   // PHASE_STORED: bytes of the block still to copy
  uint32_t adler;
  uint32_t history_size;
  unsigned char history[WINDOW_SIZE];  // the entry's last bytes
};

namespace {

// Takes note of bytes the entry gave: its check value and its last 32 KiB.
void took(FastInflater* inflater, const unsigned char* data, size_t size) {
  inflater->adler = isal_adler32(inflater->adler, data, size);
  if (size >= WINDOW_SIZE) {
    std::memcpy(inflater->history, data + size - WINDOW_SIZE, WINDOW_SIZE);
    inflater->history_size = WINDOW_SIZE;
    return;
  }
  uint32_t kept = inflater->history_size;
  if (kept + size > WINDOW_SIZE) {
    uint32_t dropped = kept + static_cast<uint32_t>(size) - WINDOW_SIZE;
    std::memmove(inflater->history, inflater->history + dropped,
                 kept - dropped);
    kept -= dropped;
  }
  std::memcpy(inflater->history + kept, data, size);
  inflater->history_size = kept + static_cast<uint32_t>(size);
}

// True when zlib accepts the dynamic block header whose first bit is bit
// skip of bytes[0].
bool header_accepted(z_stream* headers, const unsigned char* bytes, size_t size,
                     unsigned skip) {
  inflateReset(headers);
  inflatePrime(headers, static_cast<int>(8 - skip), bytes[0] >> skip);
  unsigned char unused;
  headers->next_in = const_cast<unsigned char*>(bytes + 1);
  headers->avail_in = static_cast<uInt>(size - 1);
  headers->next_out = &unused;
  headers->avail_out = 0;
  int status = inflate(headers, Z_TREES);
  // Bit 8 of data_type: stopped after a block header, before its data.
  return (status == Z_OK || status == Z_BUF_ERROR) &&
         (headers->data_type & 256) != 0;
}

// Reads the header of the block at bit_position and gets ready to decode
// it. False when the stream is not one to decode here.
bool start_block(FastInflater* inflater, ArchiveInput* input) {
  uint64_t offset = inflater->bit_position / 8;
  unsigned skip = inflater->bit_position % 8;
  seek_archive_input(input, offset);
  size_t available = fill_archive_input(input, LONGEST_HEADER);
  if (available < 2) return false;
  const unsigned char* bytes = input->buffer.get() + input->begin;
  unsigned bits = (bytes[0] | bytes[1] << 8) >> skip;
  inflater->last = bits & 1;
  switch ((bits >> 1) & 3) {
    case 0: {  // stored: LEN and NLEN on the next byte boundary
      size_t at = skip + 3 <= 8 ? 1 : 2;
      if (fill_archive_input(input, at + 4) < at + 4) return false;
      bytes = input->buffer.get() + input->begin + at;
      unsigned length = bytes[0] | bytes[1] << 8;
      if ((length ^ 0xFFFF) != static_cast<unsigned>(bytes[2] | bytes[3] << 8))
        return false;
      inflater->stored_left = length;
      inflater->phase = PHASE_STORED;
      seek_archive_input(input, offset + at + 4);
      return true;
    }
    case 2:
      if (!header_accepted(&inflater->headers, bytes, available, skip))
        return false;
      [[fallthrough]];
    case 1: {
      inflate_state& state = inflater->state;
      isal_inflate_reset(&state);
      state.crc_flag = ISAL_DEFLATE;
      if (inflater->history_size > 0 &&
          isal_inflate_set_dict(&state, inflater->history,
                                inflater->history_size) != COMP_OK) {
        return false;
      }
      // The first bit, BFINAL, is set: ISA-L stops at the block's end.
      state.read_in = (bytes[0] >> skip) | 1;
      state.read_in_length = static_cast<int32_t>(8 - skip);
      inflater->phase = PHASE_CODED;
      seek_archive_input(input, offset + 1);
      return true;
    }
    default:
      return false;
  }
}

InflateStep decode_coded(FastInflater* inflater, ArchiveInput* input,
                         unsigned char* out, size_t size, size_t* produced) {
  inflate_state& state = inflater->state;
  for (;;) {
    if (*produced == size) return STEP_OUTPUT_FULL;
    state.next_in = input->buffer.get() + input->begin;
    state.avail_in = static_cast<uint32_t>(archive_input_available(*input));
    state.next_out = out + *produced;
    state.avail_out = static_cast<uint32_t>(size - *produced);
    int status = isal_inflate(&state);
    size_t got = size - *produced - state.avail_out;
    took(inflater, out + *produced, got);
    *produced += got;
    input->begin = input->end - state.avail_in;
    if (status != ISAL_DECOMP_OK) return STEP_FAILED;
    if (state.block_state == ISAL_BLOCK_FINISH) {
      inflater->bit_position =
          archive_input_offset(*input) * 8 - state.read_in_length;
      inflater->phase = inflater->last ? PHASE_TRAILER : PHASE_BLOCK_START;
      return STEP_ENDED;  // of the block only
    }
    if (state.avail_out == 0) return STEP_OUTPUT_FULL;
    // ISA-L asks for input only once it has taken all it was given.
    if (!refill_archive_input(input)) return STEP_FAILED;
  }
}

InflateStep copy_stored(FastInflater* inflater, ArchiveInput* input,
                        unsigned char* out, size_t size, size_t* produced) {
  while (inflater->stored_left > 0) {
    if (*produced == size) return STEP_OUTPUT_FULL;
    if (archive_input_available(*input) == 0 && !refill_archive_input(input))
      return STEP_FAILED;
    size_t piece = archive_input_available(*input);
    if (piece > inflater->stored_left) piece = inflater->stored_left;
    if (piece > size - *produced) piece = size - *produced;
    std::memcpy(out + *produced, input->buffer.get() + input->begin, piece);
    took(inflater, out + *produced, piece);
    input->begin += piece;
    *produced += piece;
    inflater->stored_left -= static_cast<uint32_t>(piece);
  }
  inflater->bit_position = archive_input_offset(*input) * 8;
  inflater->phase = inflater->last ? PHASE_TRAILER : PHASE_BLOCK_START;
  return STEP_ENDED;
}

bool check_trailer(FastInflater* inflater, ArchiveInput* input) {
  uint64_t offset = (inflater->bit_position + 7) / 8;
  seek_archive_input(input, offset);
  if (fill_archive_input(input, 4) < 4) return false;
  const unsigned char* bytes = input->buffer.get() + input->begin;
  uint32_t stored = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 |
                    bytes[2] << 8 | bytes[3];
  input->begin += 4;
  return stored == inflater->adler;
}

}  // namespace

bool fast_inflater_built() { return true; }

FastInflater* create_fast_inflater() {
  auto* inflater = new (std::nothrow) FastInflater;
  if (!inflater) return nullptr;
  isal_inflate_init(&inflater->state);
  inflater->headers = z_stream{};
  if (inflateInit2(&inflater->headers, -15) != Z_OK) {
    delete inflater;
    return nullptr;
  }
  return inflater;
}

void destroy_fast_inflater(FastInflater* inflater) {
  if (!inflater) return;
  inflateEnd(&inflater->headers);
  delete inflater;
}

uint32_t fast_inflater_adler32(const FastInflater* inflater) {
  return inflater->adler;
}

void fast_inflater_begin(FastInflater* inflater) {
  inflater->phase = PHASE_ZLIB_HEADER;
  inflater->adler = 1;
  inflater->history_size = 0;
}

InflateStep fast_inflate_step(FastInflater* inflater, ArchiveInput* input,
                              unsigned char* out, size_t size,
                              size_t* produced) {
  *produced = 0;
  for (;;) {
    InflateStep step = STEP_ENDED;
    switch (inflater->phase) {
      case PHASE_ZLIB_HEADER:  // checked by the caller: CM 8, CINFO <= 7
        if (fill_archive_input(input, 2) < 2) return STEP_FAILED;
        input->begin += 2;
        inflater->bit_position = archive_input_offset(*input) * 8;
        inflater->phase = PHASE_BLOCK_START;
        break;
      case PHASE_BLOCK_START:
        if (!start_block(inflater, input)) return STEP_FAILED;
        break;
      case PHASE_CODED:
        step = decode_coded(inflater, input, out, size, produced);
        break;
      case PHASE_STORED:
        step = copy_stored(inflater, input, out, size, produced);
        break;
      case PHASE_TRAILER:
        return check_trailer(inflater, input) ? STEP_ENDED : STEP_FAILED;
    }
    if (step != STEP_ENDED) return step;
  }
}

}  // namespace qymorvint
