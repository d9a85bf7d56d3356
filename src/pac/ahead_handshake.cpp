/*
 * Runs a decode function on a second thread and hands its results to the calling thread under one
 * mutex and condition variable. The decoder reports the offset it is trying and a start it found,
 * and queues entries; add blocks while the queue is full. The consumer takes entries until the
 * queue is empty after end, and finish cancels and joins.
 */
#include "pac/ahead_handshake.h"

#include <exception>

namespace qymorvint {

bool AheadHandshake::start(const std::function<void(AheadHandshake*)>& decode) {
  try {
    thread_ = std::thread([this, decode] {
      // The thread's edge: what the standard library throws (memory
      // running out) ends it.
      bool no_memory = false;
      try {
        decode(this);
      } catch (const std::exception&) {
        no_memory = true;
      }
      // end runs whether decode returned or threw, so a consumer waiting in take is woken.
      end(no_memory);
    });
  } catch (const std::exception&) {
    // A thread that cannot start throws std::system_error, a std::exception; false then means
    // decode never ran.
    return false;
  }
  return true;
}

void AheadHandshake::end(bool out_of_memory) {
  {
    MutexLock lock(&mutex_);
    done_ = true;
    out_of_memory_ = out_of_memory;
    trying_ = AHEAD_NONE;
    if (start_ == AHEAD_LOOKING) start_ = AHEAD_NONE;
  }
  changed_.notify_all();
}

void AheadHandshake::finish() {
  if (!thread_.joinable()) return;
  {
    MutexLock lock(&mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void AheadHandshake::trying(uint64_t offset) {
  MutexLock lock(&mutex_);
  trying_ = offset;
}

void AheadHandshake::found(uint64_t start) {
  {
    MutexLock lock(&mutex_);
    start_ = start;
    trying_ = AHEAD_NONE;
  }
  changed_.notify_all();
}

bool AheadHandshake::add(AheadEntry entry) {
  {
    MutexLock lock(&mutex_);
    while (entries_.size() >= limit_ && !cancelled_) changed_.wait(&mutex_);
    if (cancelled_) return false;
    entries_.push_back(std::move(entry));
  }
  changed_.notify_all();
  return true;
}

uint64_t AheadHandshake::start_at(uint64_t position) {
  MutexLock lock(&mutex_);
  while (trying_ == position) changed_.wait(&mutex_);
  return start_;
}

bool AheadHandshake::take(AheadEntry* entry) {
  {
    MutexLock lock(&mutex_);
    while (entries_.empty() && !done_) changed_.wait(&mutex_);
    if (entries_.empty()) return false;
    *entry = std::move(entries_.front());
    entries_.pop_front();
  }
  changed_.notify_all();
  return true;
}

bool AheadHandshake::out_of_memory() {
  MutexLock lock(&mutex_);
  return out_of_memory_;
}

}  // namespace qymorvint
