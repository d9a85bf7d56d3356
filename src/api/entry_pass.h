// An archive's entries decoded in order ahead of a caller that takes them
// one at a time, when nothing tells where they lie (no index), in bounded
// memory. One thread decodes in order. On a large archive a second one
// leapfrogs it: from a little ahead of it, it looks for the next place
// where a whole zlib stream decodes and decodes a segment of entries from
// there into memory; the segment counts only when the decoding in order
// arrives at exactly its start (else it began inside an entry and is
// dropped), and then the second thread leaps ahead again. So both cores
// decode, and nothing waits but in memory. With the records known,
// ReadAhead (api/read_ahead.h) does it more simply.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "api/string_output.h"
#include "mutex.h"
#include "pac/pac.h"

namespace qymorvint {

// An entry larger than this comes with its record alone: its bytes are
// decoded again from the archive when wanted. Large enough for the music
// and voice of most archives, which are then decoded once.
constexpr size_t PASS_HOLD_LIMIT = 32 << 20;
// The bytes held in the queue to the caller (the first entry in it aside).
constexpr size_t PASS_QUEUE_LIMIT = 16 << 20;
// The bytes of a segment decoded by the leaping thread (its last entry
// aside), and how many segments, and how many times SEGMENT_LIMIT bytes,
// may wait for the decoding in order. So what the pass holds decoded (the
// queue, the segments waiting, the entry or segment each thread has in
// hand, the caller's entry) stays under 5 * PASS_HOLD_LIMIT +
// 6 * SEGMENT_LIMIT, and near 64 MiB when the entries are small.
constexpr size_t SEGMENT_LIMIT = 8 << 20;
constexpr size_t SEGMENTS_MOST = 3;
// Archives smaller than this are decoded by one thread: a second would
// cost more in looking for entries than it saves.
constexpr uint64_t LEAP_MINIMUM = 8 << 20;

struct PassedEntry {
  uint32_t number = 0;
  IndexEntry record;  // where it lies, its size, check value and type
  bool held = false;  // bytes holds the entry's bytes
  std::string bytes;
};

class EntryPass {
 public:
  // Starts decoding at the first entry. The archive is read at absolute
  // offsets, so it may be shared, and outlives the pass.
  EntryPass(FILE* archive, uint64_t archive_size, uint32_t entry_count,
            bool fast_inflater);
  // Stops the threads and waits for them.
  ~EntryPass();
  EntryPass(const EntryPass&) = delete;
  EntryPass& operator=(const EntryPass&) = delete;

  // Takes the next entry, waiting for it. False when there is none: at
  // the archive's last entry (*status ok), or after the failure in
  // *status, with the entry's number, that ended the decoding.
  bool next(PassedEntry* entry, Status* status) EXCLUDES(mutex_);
  // Memory that held an entry's bytes, for an entry to come: fresh
  // memory for each entry would cost the system a page fault per page.
  void give_back(std::string bytes) EXCLUDES(mutex_);

 private:
  // Entries decoded one after another from start, by the leaping thread.
  struct Segment {
    uint64_t start = 0;
    uint64_t end = 0;  // the byte after its last entry
    std::vector<PassedEntry> entries;
    size_t bytes = 0;  // held in it
  };

  void decode_in_order() EXCLUDES(mutex_);
  void leap() EXCLUDES(mutex_);
  // Decodes the entry at the input's position; false when none decodes
  // whole there or the pass stops.
  bool decode_one(EntryInflater* inflater, ArchiveInput* input,
                  PassedEntry* entry, Status* failure) EXCLUDES(mutex_);
  // Hands a whole entry to the caller, waiting while the queue is full;
  // false once the pass is being stopped.
  bool hand_over(PassedEntry entry) EXCLUDES(mutex_);
  // A string to gather an entry in: memory given back, when there is some.
  std::string spare() EXCLUDES(mutex_);
  // The decoding in order ended; failure is the first one, if any.
  void finish(const Status& failure) EXCLUDES(mutex_);
  // The leaping thread gives up the segment it was decoding.
  void stop_building() EXCLUDES(mutex_);

  // Set at construction, read by all.
  FILE* archive_;
  uint64_t archive_size_;
  uint32_t entry_count_;
  bool fast_inflater_;

  Mutex mutex_;
  CondVar changed_;  // anything below changed
  std::deque<PassedEntry> queue_ GUARDED_BY(mutex_);
  size_t queued_bytes_ GUARDED_BY(mutex_) = 0;
  bool finished_ GUARDED_BY(mutex_) = false;
  Status failure_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  SpareStrings spare_ GUARDED_BY(mutex_);
  // The leaping thread's segments, in offset order, for the decoding in
  // order to take when it arrives at a start.
  std::deque<Segment> segments_ GUARDED_BY(mutex_);
  size_t segment_bytes_ GUARDED_BY(mutex_) = 0;  // held in segments_
  // Where the decoding in order stands: written by it under the mutex,
  // read by the leaping thread with or without it, which gives up a
  // segment the decoding in order has passed.
  std::atomic<uint64_t> in_order_at_{0};
  // The start of the segment the leaping thread is decoding, set by it
  // while the decoding in order has not reached it: arriving there, the
  // decoding in order waits for the segment rather than decoding it
  // again. UINT64_MAX for none.
  uint64_t building_from_ GUARDED_BY(mutex_) = UINT64_MAX;
  // Set with stopping_ and when the decoding in order ends, read by the
  // decoders inside an entry.
  std::atomic<bool> stop_{false};
  // Started by the constructor, joined by the destructor.
  std::thread in_order_;
  std::thread leaper_;
};

}  // namespace qymorvint
