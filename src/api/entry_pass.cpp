#include "api/entry_pass.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qymorvint {

namespace {

// How many strings given back are kept to gather entries in.
constexpr size_t SPARE_MOST = 64;

}  // namespace

EntryPass::EntryPass(FILE* archive, uint64_t archive_size, uint32_t entry_count,
                     bool fast_inflater) {
  thread_ = std::thread(
      [=, this] { run(archive, archive_size, entry_count, fast_inflater); });
}

EntryPass::~EntryPass() {
  {
    MutexLock lock(&mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool EntryPass::next(PassedEntry* entry, Status* status) {
  MutexLock lock(&mutex_);
  while (queue_.empty() && !finished_) {
    ++waiting_;
    changed_.wait(&mutex_);
    --waiting_;
  }
  if (queue_.empty()) {
    *status = failure_;
    return false;
  }
  *entry = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= entry->bytes.size();
  // The consumer waits only for room; a wake-up for each entry would cost
  // more than the entry's handover.
  if (waiting_ > 0) changed_.notify_all();
  return true;
}

void EntryPass::give_back(std::string bytes) {
  MutexLock lock(&mutex_);
  if (spare_.size() < SPARE_MOST && bytes.capacity() <= PASS_HOLD_LIMIT)
    spare_.push_back(std::move(bytes));
}

bool EntryPass::hand_over(PassedEntry entry, std::string* spare) {
  MutexLock lock(&mutex_);
  while (!stopping_ && !queue_.empty() &&
         queued_bytes_ + entry.bytes.size() > PASS_QUEUE_LIMIT) {
    ++waiting_;
    changed_.wait(&mutex_);
    --waiting_;
  }
  if (stopping_) return false;
  queued_bytes_ += entry.bytes.size();
  queue_.push_back(std::move(entry));
  if (!spare_.empty()) {
    *spare = std::move(spare_.back());
    spare_.pop_back();
  }
  if (waiting_ > 0) changed_.notify_all();
  return true;
}

void EntryPass::finish(const Status& failure) {
  {
    MutexLock lock(&mutex_);
    finished_ = true;
    if (failure_.ok()) failure_ = failure;
  }
  changed_.notify_all();
}

void EntryPass::run(FILE* archive, uint64_t archive_size, uint32_t entry_count,
                    bool fast_inflater) {
  // The thread's edge: memory running out here ends the pass with its
  // failure, as anywhere else in the reader.
  try {
    ScanJob job;
    job.archive = archive;
    job.archive_size = archive_size;
    job.entry_count = entry_count;
    job.settings.fast_inflater = fast_inflater;
    // One thread decodes while the caller works with what it gave: a
    // third thread decoding ahead would hand its entries over through
    // temporary files, whose writing and reading back cost what it gains.
    job.settings.decode_ahead = false;
    ArchiveInput input;
    if (!start_archive_input(&input, archive, PAC_HEADER_SIZE)) {
      finish(no_memory_failure(1));
      return;
    }
    // The entry the consumer is gathering: its first bytes and, while it
    // stays small, all of them. Touched by the consumer thread alone.
    PassedEntry current;
    EntryHead head;
    Status failure;
    // Memory given back by the caller, for the next entry's bytes.
    std::string spare;
    auto fresh = [&spare] {
      PassedEntry entry;
      entry.bytes = std::move(spare);
      entry.bytes.clear();
      spare = std::string();
      return entry;
    };
    auto consume = [&](Event& event) {
      switch (event.kind) {
        case EVENT_DATA:
          if (current.number != event.index) {
            current = fresh();
            current.number = event.index;
            current.held = true;
            head = EntryHead();
          }
          add_to_head(&head, event.data, event.size);
          if (current.held &&
              current.bytes.size() + event.size <= PASS_HOLD_LIMIT) {
            current.bytes.append(reinterpret_cast<const char*>(event.data),
                                 event.size);
          } else {
            current.held = false;
            std::string().swap(current.bytes);
          }
          return true;
        case EVENT_RESTART:
          current = PassedEntry();
          return true;
        case EVENT_END: {
          if (!event.result.status.ok()) {
            failure = event.result.status;
            failure.entry = event.index;
            return false;
          }
          if (current.number != event.index) {  // an empty entry
            current = PassedEntry();
            current.held = true;
            head = EntryHead();
          }
          PassedEntry whole = std::move(current);
          current = PassedEntry();
          whole.number = event.index;
          whole.record = make_index_entry(event.from, event.result, head);
          return hand_over(std::move(whole), &spare);
        }
        default:  // no decoding ahead, no search after damage: none of these
          return true;
      }
    };
    Status run = run_pipeline(
        [&](Pipeline* pipeline) { decode_entries(pipeline, &input, job); },
        consume);
    finish(run.ok() ? failure : run);
  } catch (const std::exception&) {
    finish(no_memory_failure(1));
  }
}

}  // namespace qymorvint
