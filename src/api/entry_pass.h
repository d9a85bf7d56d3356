// An archive's entries decoded in order on threads of their own, ahead of
// a caller that takes them one at a time, when nothing tells where they
// lie: the reader's scan (pac/scan.h), whose consumer keeps each whole
// entry's record and, while it is small, its bytes, in a queue of bounded
// size. With the records known, ReadAhead (api/read_ahead.h) decodes on
// more threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "mutex.h"
#include "pac/pac.h"

namespace qymorvint {

// An entry larger than this comes with its record alone: its bytes are
// read again from the archive when wanted.
constexpr size_t PASS_HOLD_LIMIT = 8 << 20;
// The bytes held in the queue (the first entry in it aside): with the
// pipeline's chunks, what a pass holds in memory stays under 64 MiB.
constexpr size_t PASS_QUEUE_LIMIT = 24 << 20;

struct PassedEntry {
  uint32_t number = 0;
  IndexEntry record;  // where it lies, its size, check value and type
  bool held = false;  // bytes holds the entry's bytes
  std::string bytes;
};

class EntryPass {
 public:
  // Starts the scan at the first entry. The archive is read at absolute
  // offsets, so it may be shared, and outlives the pass.
  EntryPass(FILE* archive, uint64_t archive_size, uint32_t entry_count,
            bool fast_inflater);
  // Stops the scan and waits for its threads.
  ~EntryPass();
  EntryPass(const EntryPass&) = delete;
  EntryPass& operator=(const EntryPass&) = delete;

  // Takes the next entry, waiting for it. False when there is none: at
  // the archive's last entry (*status ok), or after the failure in
  // *status, with the entry's number, that ended the scan.
  bool next(PassedEntry* entry, Status* status) EXCLUDES(mutex_);
  // Memory that held an entry's bytes, for an entry to come: fresh
  // memory for each entry would cost the system a page fault per page.
  void give_back(std::string bytes) EXCLUDES(mutex_);

 private:
  void run(FILE* archive, uint64_t archive_size, uint32_t entry_count,
           bool fast_inflater);
  // The pipeline's consumer thread hands a whole entry over, waiting while
  // the queue is full, and takes memory given back into *spare, if any;
  // false once the pass is being stopped.
  bool hand_over(PassedEntry entry, std::string* spare) EXCLUDES(mutex_);
  // The scan ended; failure is the first one, if any.
  void finish(const Status& failure) EXCLUDES(mutex_);

  Mutex mutex_;
  CondVar changed_;  // an entry queued or taken, the scan over, a stop
  std::deque<PassedEntry> queue_ GUARDED_BY(mutex_);
  size_t queued_bytes_ GUARDED_BY(mutex_) = 0;
  bool finished_ GUARDED_BY(mutex_) = false;
  Status failure_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Threads waiting on changed_: the caller for an entry, or the
  // consumer for room; a change wakes them only when there are any.
  int waiting_ GUARDED_BY(mutex_) = 0;
  std::vector<std::string> spare_ GUARDED_BY(mutex_);
  // Started by the constructor, joined by the destructor.
  std::thread thread_;
};

}  // namespace qymorvint
