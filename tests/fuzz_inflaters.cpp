// libFuzzer target: the header check and the entry reader over any bytes,
// read once with the fast backend and once with zlib alone; the two must
// agree on every entry's bytes, end, fault and growth lines. Each input is
// read as it is and again with every entry's Adler-32 rewritten to what
// ISA-L alone decodes, so that streams ISA-L would wrongly accept reach the
// end of their check. Run it with -close_fd_mask=3: the program's messages
// would drown the report.
#include <isa-l/igzip_lib.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pac/archive_input.h"
#include "pac/entry_inflater.h"
#include "pac/pac_header.h"

namespace qymorvint {

namespace {

// Keeps a CRC-32 of an entry's bytes instead of the bytes.
class HashOutput final : public EntryOutput {
 public:
  unsigned char* room(size_t* size) override {
    *size = sizeof(room_);
    return room_;
  }
  void filled(size_t size) override { crc = crc32(crc, room_, size); }
  void restart() override { crc = 0; }
  uLong crc = 0;

 private:
  unsigned char room_[1 << 16];
};

struct Outcome {
  uLong crc;
  EntryResult result;
};

bool same(const Outcome& a, const Outcome& b) {
  return a.crc == b.crc && a.result.status.cause == b.result.status.cause &&
         a.result.size == b.result.size &&
         a.result.packed_size == b.result.packed_size &&
         a.result.growths == b.result.growths &&
         a.result.status.error == b.result.status.error &&
         a.result.status.detail == b.result.status.detail;
}

constexpr uint32_t MAX_ENTRIES = 64;

size_t read_entries(FILE* file, const uint8_t* data, size_t size, bool use_fast,
                    Outcome* outcomes) {
  PacHeader header;
  if (decode_pac_header(data, size, &header) != HEADER_OK) return 0;
  ArchiveInput input;
  start_archive_input(&input, file, 0);
  seek_archive_input(&input, PAC_HEADER_SIZE);
  EntryInflater inflater;
  inflater.use_fast = use_fast;
  uint64_t capacity = OUTPUT_BUFFER_STEP;
  size_t count = 0;
  while (count < header.entry_count && count < MAX_ENTRIES) {
    HashOutput output;
    outcomes[count].result = inflate_entry(&inflater, &input, &output,
                                           &capacity);
    outcomes[count].crc = output.crc;
    if (!outcomes[count++].result.status.ok()) break;
  }
  return count;
}

// Rewrites each entry's Adler-32 trailer to match what ISA-L alone, given
// the whole raw stream, decodes; stops at the first entry it does not.
void fix_trailers(std::vector<uint8_t>* bytes) {
  PacHeader header;
  if (decode_pac_header(bytes->data(), bytes->size(), &header) != HEADER_OK)
    return;
  static std::vector<uint8_t> out(4 << 20);
  size_t at = PAC_HEADER_SIZE;
  for (uint32_t n = 0; n < header.entry_count && n < MAX_ENTRIES; ++n) {
    if (at + 2 > bytes->size() || !is_zlib_header(bytes->data() + at)) return;
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    state.next_in = bytes->data() + at + 2;
    state.avail_in = static_cast<uint32_t>(bytes->size() - at - 2);
    state.next_out = out.data();
    state.avail_out = static_cast<uint32_t>(out.size());
    if (isal_inflate(&state) != ISAL_DECOMP_OK ||
        state.block_state != ISAL_BLOCK_FINISH) {
      return;
    }
    uint64_t end_bit = (bytes->size() - state.avail_in) * 8 -
                       static_cast<uint64_t>(state.read_in_length);
    size_t trailer = (end_bit + 7) / 8;
    if (trailer + 4 > bytes->size()) return;
    uLong adler = adler32(1, out.data(), out.size() - state.avail_out);
    for (int i = 0; i < 4; ++i)
      (*bytes)[trailer + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
    at = trailer + 4;
  }
}

// Reads the archive both ways and stops the run on any difference.
void compare_readers(const uint8_t* data, size_t size) {
  // The reader reads a file by offset: one in memory, rewritten each time.
  static FILE* file = fdopen(memfd_create("archive", 0), "w+b");
  if (ftruncate(fileno(file), 0) != 0 ||
      pwrite(fileno(file), data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  static Outcome fast[MAX_ENTRIES], zlib[MAX_ENTRIES];
  size_t fast_count = read_entries(file, data, size, true, fast);
  size_t zlib_count = read_entries(file, data, size, false, zlib);
  if (fast_count != zlib_count) std::abort();
  for (size_t i = 0; i < fast_count; ++i) {
    if (!same(fast[i], zlib[i])) std::abort();
  }
}

}  // namespace

}  // namespace qymorvint

using namespace qymorvint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  compare_readers(data, size);
  std::vector<uint8_t> fixed(data, data + size);
  fix_trailers(&fixed);
  compare_readers(fixed.data(), fixed.size());
  return 0;
}
