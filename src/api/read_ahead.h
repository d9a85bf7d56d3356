// Entries read one after another from an archive whose entries' places are
// known (its index): worker threads decode the next ones into memory ahead
// of the caller, each from its record, at most READ_AHEAD_LIMIT bytes
// ahead. Nothing is written anywhere: unlike the scan's decoding ahead,
// which must find where entries begin, this needs no spool files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/string_output.h"
#include "mutex.h"
#include "pac/pac.h"

namespace qymorvint {

// The bytes of the entries claimed and not yet taken: room for both
// workers to decode large entries ahead. One entry alone may exceed it.
constexpr uint64_t READ_AHEAD_LIMIT = 64 << 20;
// An entry larger than this is left to the caller, who may read it in
// pieces.
constexpr uint64_t READ_AHEAD_ENTRY_LIMIT = 32 << 20;
// A caller that asks for an entry farther than this past the next one is
// not reading in order.
constexpr uint32_t READ_AHEAD_REACH = 64;
// How many entries past the next one may be decoded: far enough, among
// small entries, that a large one is begun well before its turn.
constexpr uint32_t READ_AHEAD_ENTRIES = 4096;

class ReadAhead {
 public:
  // Starts decoding entry first and those after it; archive is read at
  // absolute offsets, so it may be shared; it and index outlive this.
  ReadAhead(FILE* archive, const ArchiveIndex* index, uint32_t first,
            bool fast_inflater);
  // Stops the workers and waits for them.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Whether number lies ahead: not before the next entry to be taken, and
  // within READ_AHEAD_REACH of it.
  bool covers(uint32_t number) EXCLUDES(mutex_);
  // Entry number's bytes, as decoded ahead, waiting for them; the entries
  // before it are dropped. False when it is not covered, too large, or did
  // not decode as its record says: the caller reads it itself, and meets
  // any failure there. The bytes are swapped into *bytes, whose memory is
  // then used again for an entry to come: a caller that passes the same
  // string each time makes the decoding ahead allocate nothing.
  bool take(uint32_t number, std::string* bytes) EXCLUDES(mutex_);

 private:
  void work() EXCLUDES(mutex_);
  // Whether a worker may claim the next entry: there is one, the caller
  // is near, and there is room for it (a large entry takes none, since it
  // is not decoded here).
  bool can_claim() REQUIRES(mutex_);
  // Drops what was decoded of the entries before next_take_.
  void drop_passed() REQUIRES(mutex_);

  struct Decoded {
    bool ok = false;  // the bytes are the entry's, whole and checked
    std::string bytes;
  };

  // Set at construction, read by all.
  FILE* archive_;
  const ArchiveIndex* index_;
  bool fast_inflater_;

  Mutex mutex_;
  CondVar changed_;  // an entry decoded or taken, or the end
  uint32_t next_claim_ GUARDED_BY(mutex_);  // the next entry to decode
  uint32_t next_take_ GUARDED_BY(mutex_);   // the next the caller takes
  std::map<uint32_t, Decoded> decoded_ GUARDED_BY(mutex_);
  // Bytes of the entries claimed and not yet taken or dropped.
  uint64_t ahead_bytes_ GUARDED_BY(mutex_) = 0;
  // Memory to decode into, given back by take and by dropped entries.
  SpareStrings spare_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Started by the constructor, joined by the destructor.
  std::vector<std::thread> workers_;
};

}  // namespace qymorvint
