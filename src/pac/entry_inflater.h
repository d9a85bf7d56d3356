// Decodes the archive's entries one after another. Two backends sit behind
// inflate_entry: a fast one where the platform has it, and zlib, the
// reference. An entry the fast backend does not decode whole and checked is
// decoded again with zlib from its start, so that every fault is told in
// zlib's words and every entry comes out as zlib gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pac/archive_input.h"
#include "qymorvint/status.h"

// zlib's stream, declared here so that its header stays out of this one.
struct z_stream_s;

namespace qymorvint {

// The output buffer of the first extractor grew in steps of 1 MiB, kept
// from one entry to the next, and it printed two lines at each growth.
// Entries are now streamed out in pieces and no such buffer exists: it is
// only counted (EntryResult::growths), so that extraction still prints
// those lines where they belong, which scripts of its users read.
constexpr uint64_t OUTPUT_BUFFER_STEP = 1 << 20;

struct EntryResult {
  // Why the entry did not come out whole: CAUSE_DAMAGED and
  // CAUSE_INFLATER_* with zlib's words, CAUSE_ENDED, CAUSE_ARCHIVE_READ
  // with the system's error, CAUSE_STOPPED when the output gave it up.
  // The entry's number is the caller's to add.
  Status status;
  uint64_t size = 0;         // bytes out: the entry's, or those before a fault
  uint64_t packed_size = 0;  // compressed bytes of the entry, when whole
  uint32_t adler32 = 0;      // the entry's check value, when whole
  uint64_t growths = 0;      // steps the output buffer grew by
  bool fast = false;         // decoded by the fast backend
};

// Where an entry's bytes go, in pieces: the inflater decodes into the room
// it is given and hands the bytes over.
struct EntryOutput {
  // Room for at least one byte; nullptr when the entry is to be given up
  // (the run is stopping): the inflater then ends it with CAUSE_STOPPED.
  // Asked for at every piece, so that a stop is seen inside a long entry.
  virtual unsigned char* room(size_t* size) = 0;
  // The first size bytes of the last room hold the entry's next bytes.
  virtual void filled(size_t size) = 0;
  // The bytes handed over so far are void: the entry is decoded again.
  virtual void restart() = 0;

 protected:
  ~EntryOutput() = default;
};

struct FastInflater;
struct InflateStreamDeleter {
  void operator()(z_stream_s* stream) const;
};
struct FastInflaterDeleter {
  void operator()(FastInflater* state) const;
};

// Both backends' states, set up at the first entry and reused for all.
struct EntryInflater {
  bool use_fast = true;  // false: zlib alone
  std::unique_ptr<z_stream_s, InflateStreamDeleter> zlib;
  std::unique_ptr<FastInflater, FastInflaterDeleter> fast;
};

// Decodes the entry that begins at the input's position into output and
// leaves the input on the byte after its Adler-32 trailer. capacity is the
// output buffer's size: it grows in OUTPUT_BUFFER_STEP steps while the
// entry does not fit, as result.growths tells. After a fault the input's
// position is undefined.
EntryResult inflate_entry(EntryInflater* inflater, ArchiveInput* input,
                          EntryOutput* output, uint64_t* capacity);

// True for the two bytes of a zlib header that zlib accepts for an entry:
// deflate, a window of at most 32 KiB, no preset dictionary and a correct
// check.
bool is_zlib_header(const unsigned char* bytes);

// The first offset at or after from where is_zlib_header holds, reading on
// as needed; UINT64_MAX when the archive ends first. The input's position
// is then undefined.
uint64_t next_zlib_header(ArchiveInput* input, uint64_t from);

// Growth steps needed for an entry of size bytes; capacity grows by them.
uint64_t grow_to_fit(uint64_t size, uint64_t* capacity);

}  // namespace qymorvint
