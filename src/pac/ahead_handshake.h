// Decoding ahead. The archive has no index, but an entry's start can be
// guessed: a third thread looks, back from a later offset, for the nearest
// place where a whole zlib stream decodes with a correct check value, and
// decodes on from there. Its entries count only when the decoding in order
// arrives at exactly that place; until then they wait in files, each open,
// at most a limit of them.
//
// The handshake between the two, all of it here. Its rules:
// - The third thread tells which entry it is trying (trying) and then the
//   outcome (found); the decoding in order, arriving at the entry being
//   tried, waits for the outcome rather than decode it a second time
//   (start_at).
// - The first entry found goes in (add) before its start is told, so that
//   the decoding in order, waiting there, finds it.
// - add waits while the limit of entries wait; take waits for the next
//   entry or for the third thread to end.
// - The third thread reads how far the decoding in order has come
//   (in_order_at) and searches no further back.
// - finish (or the destructor) cancels: the third thread sees it between
//   entries and, through cancelled, inside one, and ends; then it is
//   joined and what it decoded is dropped.
// - Memory running out on the third thread ends it; the decoding in order
//   learns of it through out_of_memory once it finds no more entries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

#include "pac/pipeline.h"
#include "mutex.h"

namespace qymorvint {

constexpr uint64_t AHEAD_LOOKING = UINT64_MAX;   // start_at: not yet known
constexpr uint64_t AHEAD_NONE = UINT64_MAX - 1;  // start_at: none found

class AheadHandshake {
 public:
  explicit AheadHandshake(size_t limit) : limit_(limit) {}
  ~AheadHandshake() { finish(); }
  AheadHandshake(const AheadHandshake&) = delete;
  AheadHandshake& operator=(const AheadHandshake&) = delete;

  // Runs decode(this) on the third thread; false when no thread can be had.
  bool start(const std::function<void(AheadHandshake*)>& decode)
      EXCLUDES(mutex_);
  // Cancels the third thread and waits for it.
  void finish() EXCLUDES(mutex_);

  // The third thread's side.
  bool cancelled() const { return cancelled_.load(); }
  // How far the decoding in order has come.
  uint64_t in_order_at() const { return in_order_at_.load(); }
  // The entry at offset is being tried.
  void trying(uint64_t offset) EXCLUDES(mutex_);
  // The outcome: the entries decoded ahead begin at start (AHEAD_LOOKING:
  // the entry tried was none, the search goes on; AHEAD_NONE: none found).
  void found(uint64_t start) EXCLUDES(mutex_);
  // Adds an entry, waiting while the limit of them wait; false once
  // cancelled.
  bool add(AheadEntry entry) EXCLUDES(mutex_);

  // The side in order.
  void set_in_order_at(uint64_t offset) { in_order_at_ = offset; }
  // Where the entries decoded ahead begin, AHEAD_LOOKING or AHEAD_NONE;
  // when the entry at position is being tried, waits for the outcome.
  uint64_t start_at(uint64_t position) EXCLUDES(mutex_);
  // The next entry decoded ahead, waiting for it; false when the third
  // thread has ended without more.
  bool take(AheadEntry* entry) EXCLUDES(mutex_);
  // The third thread ended because memory ran out.
  bool out_of_memory() EXCLUDES(mutex_);

 private:
  // The third thread's last act.
  void end(bool out_of_memory) EXCLUDES(mutex_);

  const size_t limit_;  // set at construction
  Mutex mutex_;
  // Signalled on every change below, for whichever side waits.
  CondVar changed_;
  std::deque<AheadEntry> entries_ GUARDED_BY(mutex_);
  uint64_t start_ GUARDED_BY(mutex_) = AHEAD_LOOKING;
  // The offset of the entry being tried.
  uint64_t trying_ GUARDED_BY(mutex_) = AHEAD_NONE;
  bool done_ GUARDED_BY(mutex_) = false;  // the third thread has ended
  bool out_of_memory_ GUARDED_BY(mutex_) = false;
  // Set by the side in order (finish), read by the third thread without
  // the mutex, at every piece of an entry; set under the mutex too, so that
  // a wait in add sees it.
  std::atomic<bool> cancelled_{false};
  // Written by the side in order, read by the third thread.
  std::atomic<uint64_t> in_order_at_{0};
  // Started and joined by the side in order.
  std::thread thread_;
};

}  // namespace qymorvint
