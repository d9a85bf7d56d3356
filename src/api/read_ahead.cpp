/*
 * Decodes indexed entries ahead of a caller who takes them by number, on one or two worker
 * threads. Under the mutex, workers claim numbers in order, bounded by READ_AHEAD_ENTRIES and
 * READ_AHEAD_LIMIT bytes. They decode outside the mutex and file the results in decoded_. take
 * waits for its number, swaps the bytes out, and releases every entry below the next one, so their
 * strings return to spare_ for later claims.
 */
#include "api/read_ahead.h"

#include <algorithm>
#include <exception>

#include "api/string_output.h"

namespace qymorvint {

namespace {

// The room an entry takes ahead: none for one too large to be decoded here.
uint64_t room_of(const IndexEntry& record) {
  // An oversized entry reserves no room and is filed without being decoded.
  return record.size > READ_AHEAD_ENTRY_LIMIT ? 0 : record.size;
}

}  // namespace

ReadAhead::ReadAhead(FILE* archive, const ArchiveIndex* index, uint32_t first,
                     bool fast_inflater)
    : archive_(archive),
      index_(index),
      fast_inflater_(fast_inflater),
      next_claim_(first),
      next_take_(first) {
  // A hardware_concurrency of 0 still gives one worker.
  unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
  for (unsigned i = 0; i < count; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      break;  // fewer workers, or none: the caller reads alone
    }
  }
}

ReadAhead::~ReadAhead() {
  {
    MutexLock lock(&mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool ReadAhead::covers(uint32_t number) {
  MutexLock lock(&mutex_);
  // The first test keeps the unsigned subtraction from wrapping.
  return number >= next_take_ && number - next_take_ < READ_AHEAD_REACH;
}

void ReadAhead::drop_passed() {
  // Releases entries numbered below next_take_, returning their room and their memory.
  for (auto i = decoded_.begin();
       i != decoded_.end() && i->first < next_take_;) {
    ahead_bytes_ -= room_of(index_->entries[i->first - 1]);
    spare_.give(std::move(i->second.bytes));
    i = decoded_.erase(i);
  }
}

bool ReadAhead::can_claim() {
  const std::vector<IndexEntry>& records = index_->entries;
  // Numbers are 1-based, so next_claim_ past records.size() means every record has been claimed.
  if (next_claim_ > records.size() ||
      next_claim_ >= next_take_ + READ_AHEAD_ENTRIES) {
    return false;
  }
  uint64_t size = room_of(records[next_claim_ - 1]);
  // With nothing ahead, even an entry over the limit may be claimed, so it cannot stall the
  // workers.
  return ahead_bytes_ == 0 || ahead_bytes_ + size <= READ_AHEAD_LIMIT;
}

bool ReadAhead::take(uint32_t number, std::string* bytes) {
  MutexLock lock(&mutex_);
  // False tells the caller to decode the entry itself.
  if (number < next_take_ || number - next_take_ >= READ_AHEAD_REACH ||
      workers_.empty()) {
    return false;
  }
  // Moving next_take_ first releases skipped entries and widens the claim window, so the workers
  // reach number.
  next_take_ = number;
  drop_passed();
  changed_.notify_all();
  // Not claimed yet (the workers are making room), or being decoded.
  while (decoded_.count(number) == 0) changed_.wait(&mutex_);
  Decoded& decoded = decoded_[number];
  bool ok = decoded.ok;
  // The caller's old string goes to decoded_, and drop_passed below hands it to spare_.
  if (ok) bytes->swap(decoded.bytes);  // the caller's memory goes spare
  next_take_ = number + 1;
  drop_passed();
  changed_.notify_all();
  return ok;
}

void ReadAhead::work() {
  EntryInflater inflater;
  inflater.use_fast = fast_inflater_;
  ArchiveInput input;
  bool started = false;
  const std::vector<IndexEntry>& records = index_->entries;
  for (;;) {
    uint32_t number;
    Decoded decoded;
    {
      MutexLock lock(&mutex_);
      while (!stopping_ && !can_claim()) changed_.wait(&mutex_);
      if (stopping_) return;
      number = next_claim_++;
      ahead_bytes_ += room_of(records[number - 1]);
      if (room_of(records[number - 1]) > 0) decoded.bytes = spare_.take();
    }
    const IndexEntry& record = records[number - 1];
    try {
      if (record.size <= READ_AHEAD_ENTRY_LIMIT) {
        // The input is opened at the first decode; if that fails, later entries are filed
        // undecoded.
        if (!started) started = start_archive_input(&input, archive_, 0);
        if (started)
          decode_record(&inflater, &input, record, &decoded.bytes, &decoded.ok);
      }
    } catch (const std::exception&) {
      decoded = Decoded();  // the caller meets the shortage itself
    }
    MutexLock lock(&mutex_);
    // The caller took a later number while this entry was being decoded.
    if (number < next_take_) {
      ahead_bytes_ -= room_of(record);  // passed while it was decoded
      spare_.give(std::move(decoded.bytes));
    } else {
      decoded_[number] = std::move(decoded);
    }
    changed_.notify_all();
  }
}

}  // namespace qymorvint
