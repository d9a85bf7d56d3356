#include "api/entry_pass.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace qymorvint {

namespace {

// How far ahead of the decoding in order the first segment is looked for;
// later ones lie a segment's length past the one before, so that the
// decoding in order has about as much to decode meanwhile.
constexpr uint64_t FIRST_LEAP = 4 << 20;
constexpr uint64_t SHORTEST_LEAP = 256 << 10;
// The pieces an entry's bytes are gathered in, and decoded into once it is
// too large to hold.
constexpr size_t PIECE = 256 << 10;
constexpr size_t FIRST_PIECE = 16 << 10;

// An entry's bytes kept in a string while they stay within
// PASS_HOLD_LIMIT, and its first bytes, which tell its type, in any case.
// It gives up once the pass stops.
class HoldingOutput final : public EntryOutput {
 public:
  HoldingOutput(std::string* bytes, const std::atomic<bool>* stop)
      : bytes_(bytes), stop_(stop) {
    bytes_->clear();
  }
  unsigned char* room(size_t* size) override {
    if (stop_->load(std::memory_order_relaxed)) return nullptr;
    if (held_ && used_ == bytes_->size()) {
      if (used_ >= PASS_HOLD_LIMIT) {
        held_ = false;
        std::string().swap(*bytes_);
      } else {
        // Small steps first: most places tried while looking for an entry
        // give a few bytes at most.
        size_t step = std::clamp(used_, FIRST_PIECE, PIECE);
        bytes_->resize(std::min(used_ + step, PASS_HOLD_LIMIT));
      }
    }
    if (held_) {
      *size = bytes_->size() - used_;
      last_ = reinterpret_cast<unsigned char*>(bytes_->data()) + used_;
    } else {
      scratch_.resize(PIECE);
      *size = scratch_.size();
      last_ = scratch_.data();
    }
    return last_;
  }
  void filled(size_t size) override {
    add_to_head(&head_, last_, size);
    if (held_) used_ += size;
  }
  void restart() override {
    used_ = 0;
    head_ = EntryHead();
    held_ = true;
    bytes_->clear();
  }
  // Cuts the string to the bytes held; whether it holds them all.
  bool finish() {
    if (held_) bytes_->resize(used_);
    return held_;
  }
  const EntryHead& head() const { return head_; }

 private:
  std::string* bytes_;
  const std::atomic<bool>* stop_;
  size_t used_ = 0;
  bool held_ = true;
  EntryHead head_;
  unsigned char* last_ = nullptr;
  std::vector<unsigned char> scratch_;
};

}  // namespace

EntryPass::EntryPass(FILE* archive, uint64_t archive_size, uint32_t entry_count,
                     bool fast_inflater)
    : archive_(archive),
      archive_size_(archive_size),
      entry_count_(entry_count),
      fast_inflater_(fast_inflater) {
  in_order_ = std::thread([this] { decode_in_order(); });
  if (archive_size >= LEAP_MINIMUM && entry_count > 1 &&
      std::thread::hardware_concurrency() > 1) {
    try {
      leaper_ = std::thread([this] { leap(); });
    } catch (const std::exception&) {
      // The decoding in order goes on alone.
    }
  }
}

EntryPass::~EntryPass() {
  {
    MutexLock lock(&mutex_);
    stopping_ = true;
    stop_ = true;
  }
  changed_.notify_all();
  in_order_.join();
  if (leaper_.joinable()) leaper_.join();
}

bool EntryPass::next(PassedEntry* entry, Status* status) {
  MutexLock lock(&mutex_);
  while (queue_.empty() && !finished_) changed_.wait(&mutex_);
  if (queue_.empty()) {
    *status = failure_;
    return false;
  }
  *entry = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= entry->bytes.size();
  changed_.notify_all();
  return true;
}

void EntryPass::give_back(std::string bytes) {
  MutexLock lock(&mutex_);
  spare_.give(std::move(bytes));
}

std::string EntryPass::spare() {
  MutexLock lock(&mutex_);
  return spare_.take();
}

bool EntryPass::hand_over(PassedEntry entry) {
  MutexLock lock(&mutex_);
  while (!stopping_ && !queue_.empty() &&
         queued_bytes_ + entry.bytes.size() > PASS_QUEUE_LIMIT) {
    changed_.wait(&mutex_);
  }
  if (stopping_) return false;
  queued_bytes_ += entry.bytes.size();
  queue_.push_back(std::move(entry));
  changed_.notify_all();
  return true;
}

void EntryPass::finish(const Status& failure) {
  {
    MutexLock lock(&mutex_);
    finished_ = true;
    if (failure_.ok()) failure_ = failure;
    // The leaping thread's segments would never be taken: it stops
    // searching and decoding at once, not at its next segment.
    stop_ = true;
  }
  changed_.notify_all();
}

bool EntryPass::decode_one(EntryInflater* inflater, ArchiveInput* input,
                           PassedEntry* entry, Status* failure) {
  uint64_t start = archive_input_offset(*input);
  HoldingOutput output(&entry->bytes, &stop_);
  uint64_t capacity = OUTPUT_BUFFER_STEP;
  EntryResult result = inflate_entry(inflater, input, &output, &capacity);
  entry->held = output.finish();
  if (!result.status.ok()) {
    *failure = result.status;
    return false;
  }
  entry->record = make_index_entry(start, result, output.head());
  return true;
}

void EntryPass::decode_in_order() {
  // The thread's edge: memory running out ends the pass with its failure,
  // as anywhere else in the reader.
  uint64_t number = 1;
  try {
    EntryInflater inflater;
    inflater.use_fast = fast_inflater_;
    ArchiveInput input;
    if (!start_archive_input(&input, archive_, PAC_HEADER_SIZE)) {
      finish(no_memory_failure(1));
      return;
    }
    while (number <= entry_count_) {
      uint64_t at = archive_input_offset(input);
      Segment segment;
      bool arrived = false;
      {
        MutexLock lock(&mutex_);
        in_order_at_ = at;
        changed_.notify_all();
        // The segment the leaping thread is decoding from here: it ends
        // it at the entry in hand, sooner than decoding its entries again.
        while (!stopping_ && building_from_ == at) changed_.wait(&mutex_);
        // A segment that begins before here began inside an entry.
        while (!segments_.empty() && segments_.front().start < at) {
          segment_bytes_ -= segments_.front().bytes;
          segments_.pop_front();
        }
        if (!segments_.empty() && segments_.front().start == at) {
          segment = std::move(segments_.front());
          segments_.pop_front();
          segment_bytes_ -= segment.bytes;
          arrived = true;
        }
        changed_.notify_all();
      }
      if (arrived) {
        for (PassedEntry& entry : segment.entries) {
          if (number > entry_count_) break;
          entry.number = static_cast<uint32_t>(number++);
          if (!hand_over(std::move(entry))) return;
        }
        seek_archive_input(&input, segment.end);
        continue;
      }
      PassedEntry entry;
      entry.bytes = spare();
      Status failure;
      if (!decode_one(&inflater, &input, &entry, &failure)) {
        if (failure.cause == CAUSE_STOPPED) return;
        failure.entry = static_cast<uint32_t>(number);
        finish(failure);
        return;
      }
      entry.number = static_cast<uint32_t>(number++);
      if (!hand_over(std::move(entry))) return;
    }
    finish(Status());
  } catch (const std::exception&) {
    finish(no_memory_failure(static_cast<uint32_t>(number)));
  }
}

void EntryPass::leap() {
  // Memory running out here leaves the decoding in order alone.
  try {
    EntryInflater inflater;
    inflater.use_fast = fast_inflater_;
    ArchiveInput input;
    if (!start_archive_input(&input, archive_, 0)) return;
    uint64_t length = FIRST_LEAP;  // of the last segment
    uint64_t from = PAC_HEADER_SIZE + FIRST_LEAP;
    std::string trial;
    for (;;) {
      {
        MutexLock lock(&mutex_);
        while (!stopping_ && !finished_ &&
               (segments_.size() >= SEGMENTS_MOST ||
                segment_bytes_ >= SEGMENTS_MOST * SEGMENT_LIMIT)) {
          changed_.wait(&mutex_);
        }
        if (stopping_ || finished_) return;
      }
      uint64_t offset = std::max(from, in_order_at_.load() + length);
      // The first place at or after offset where a whole entry decodes.
      Segment segment;
      while (segment.entries.empty() && offset + 2 <= archive_size_ &&
             in_order_at_.load() < offset && !stop_) {
        offset = next_zlib_header(&input, offset);
        if (offset == UINT64_MAX) {
          offset = archive_size_;  // none before the end, or unreadable
          break;
        }
        seek_archive_input(&input, offset);
        PassedEntry entry;
        entry.bytes = std::move(trial);
        Status failure;
        if (decode_one(&inflater, &input, &entry, &failure)) {
          segment.start = offset;
          segment.bytes = entry.bytes.size();
          segment.entries.push_back(std::move(entry));
          // Awaited by the decoding in order, unless it is there already.
          MutexLock lock(&mutex_);
          if (in_order_at_.load() < offset) building_from_ = offset;
        } else {
          trial = std::move(entry.bytes);
          ++offset;
        }
      }
      if (stop_) return;
      if (segment.entries.empty()) {
        if (offset + 2 > archive_size_) return;  // no entry ahead
        from = offset;                           // passed: leap again
        continue;
      }
      // The entries after it, one after another, until the decoding in
      // order arrives at its start or passes it.
      while (segment.bytes < SEGMENT_LIMIT &&
             in_order_at_.load() < segment.start) {
        const IndexEntry& last = segment.entries.back().record;
        if (last.offset + last.packed >= archive_size_) break;
        seek_archive_input(&input, last.offset + last.packed);
        PassedEntry entry;
        entry.bytes = spare();
        Status failure;
        if (!decode_one(&inflater, &input, &entry, &failure)) break;
        segment.bytes += entry.bytes.size();
        segment.entries.push_back(std::move(entry));
      }
      const IndexEntry& last = segment.entries.back().record;
      segment.end = last.offset + last.packed;
      length = std::max(segment.end - segment.start, SHORTEST_LEAP);
      from = segment.end + length;
      MutexLock lock(&mutex_);
      bool awaited = building_from_ == segment.start;
      building_from_ = UINT64_MAX;
      changed_.notify_all();
      if (stop_) return;
      // Passed meanwhile, or decoded in order from its start.
      if (!awaited || in_order_at_.load() > segment.start) continue;
      segment_bytes_ += segment.bytes;
      segments_.push_back(std::move(segment));
    }
  } catch (const std::exception&) {
    stop_building();
  }
}

void EntryPass::stop_building() {
  {
    MutexLock lock(&mutex_);
    building_from_ = UINT64_MAX;
  }
  changed_.notify_all();
}

}  // namespace qymorvint
