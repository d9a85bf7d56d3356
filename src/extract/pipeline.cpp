/*
 * Moves output from a producing thread to a consuming thread through a fixed pool of chunks.
 * PipelineOutput fills a chunk taken from the pool, and flush turns it into a data event on a
 * queue. The consumer hands each chunk back after consuming it, so the producer blocks in
 * take_chunk once every chunk is in flight. run_pipeline owns the chunks and the consumer thread;
 * when no thread can be started, push_event consumes on the producer's own thread. A separate
 * Ahead lets another thread decode entries into a bounded queue while reporting the start it found
 * and the offset it is trying.
 */
#include "extract/pipeline.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Everything here is guarded by mutex except stopped, which is atomic so that pipeline_stopped can
// read it without the lock.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable chunk_freed;
  std::condition_variable event_pushed;
  // Chunks held neither by a PipelineOutput nor by a queued event.
  std::vector<unsigned char*> free_chunks;
  std::deque<Event> events;
  bool produced = false;  // produce has returned
  std::atomic<bool> stopped{false};
  // Without a second thread, push_event consumes at once.
  const std::function<bool(Event&)>* consume_inline = nullptr;
};

namespace {

// Once consume returns false, stopped stays true and later events are only drained. A data chunk
// goes back to the pool whether or not consume ran, so a producer waiting in take_chunk can always
// go on.
void consume_one(Pipeline* pipeline, Event& event,
                 const std::function<bool(Event&)>& consume) {
  if (!pipeline->stopped.load() && !consume(event)) pipeline->stopped = true;
  if (event.kind == EVENT_DATA)
    give_back_chunk(pipeline, const_cast<unsigned char*>(event.data));
}

void consume_all(Pipeline* pipeline,
                 const std::function<bool(Event&)>& consume) {
  for (;;) {
    Event event;
    {
      std::unique_lock<std::mutex> lock(pipeline->mutex);
      // Wakes for a new event or for the end of production.
      pipeline->event_pushed.wait(lock, [&] {
        return !pipeline->events.empty() || pipeline->produced;
      });
      // produced is set only after produce returned, so produced with an empty queue means no
      // event can follow and the thread ends.
      if (pipeline->events.empty()) return;
      event = std::move(pipeline->events.front());
      pipeline->events.pop_front();
    }
    // Consumed outside the lock, so the producer can push meanwhile.
    consume_one(pipeline, event, consume);
  }
}

}  // namespace

// False only when a chunk cannot be allocated, before produce runs; otherwise true whatever
// consume returned.
bool run_pipeline(const std::function<void(Pipeline*)>& produce,
                  const std::function<bool(Event&)>& consume) {
  Pipeline pipeline;
  std::vector<std::unique_ptr<unsigned char[]>> chunks;
  // CHUNK_COUNT chunks bound how much output can wait on the consumer at once.
  for (size_t i = 0; i < CHUNK_COUNT; ++i) {
    chunks.emplace_back(new (std::nothrow) unsigned char[OUTPUT_CHUNK_SIZE]);
    if (!chunks.back()) return false;
    pipeline.free_chunks.push_back(chunks.back().get());
  }
  std::thread consumer;
  try {
    consumer = std::thread(consume_all, &pipeline, std::cref(consume));
  } catch (const std::system_error&) {
    // Without a consumer thread, push_event calls consume directly.
    pipeline.consume_inline = &consume;
  }
  produce(&pipeline);
  {
    // produced is set under the lock so that consume_all cannot check it and then sleep past the
    // notify.
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.produced = true;
  }
  pipeline.event_pushed.notify_one();
  // Joined before chunks and pipeline leave scope, since the consumer still uses both.
  if (consumer.joinable()) consumer.join();
  return true;
}

// Blocks until the consumer gives a chunk back.
unsigned char* take_chunk(Pipeline* pipeline) {
  std::unique_lock<std::mutex> lock(pipeline->mutex);
  pipeline->chunk_freed.wait(lock,
                             [&] { return !pipeline->free_chunks.empty(); });
  unsigned char* chunk = pipeline->free_chunks.back();
  pipeline->free_chunks.pop_back();
  return chunk;
}

void give_back_chunk(Pipeline* pipeline, unsigned char* chunk) {
  {
    std::lock_guard<std::mutex> lock(pipeline->mutex);
    pipeline->free_chunks.push_back(chunk);
  }
  pipeline->chunk_freed.notify_one();
}

void push_event(Pipeline* pipeline, Event event) {
  if (pipeline->consume_inline) {
    consume_one(pipeline, event, *pipeline->consume_inline);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(pipeline->mutex);
    pipeline->events.push_back(std::move(event));
  }
  pipeline->event_pushed.notify_one();
}

bool pipeline_stopped(Pipeline* pipeline) { return pipeline->stopped.load(); }

unsigned char* PipelineOutput::room(size_t* size) {
  // A chunk is taken only when output is written. With used_ 100 this returns chunk_ + 100 and
  // OUTPUT_CHUNK_SIZE - 100.
  if (!chunk_) {
    chunk_ = take_chunk(pipeline_);
    used_ = 0;
  }
  *size = OUTPUT_CHUNK_SIZE - used_;
  return chunk_ + used_;
}

void PipelineOutput::filled(size_t size) {
  used_ += size;
  // A full chunk is flushed at once, so room never reports zero space.
  if (used_ == OUTPUT_CHUNK_SIZE) flush();
}

void PipelineOutput::restart() {
  // Flushing first keeps data written before the restart ahead of the restart event.
  flush();
  Event event;
  event.kind = EVENT_RESTART;
  event.index = index_;
  push_event(pipeline_, std::move(event));
}

void PipelineOutput::flush() {
  if (!chunk_) return;
  // An unused chunk goes straight back to the pool instead of becoming an empty event.
  if (used_ == 0) {
    give_back_chunk(pipeline_, chunk_);
  } else {
    Event event;
    event.kind = EVENT_DATA;
    event.index = index_;
    event.data = chunk_;
    event.size = used_;
    // Records how far the archive input had been read when this data was sent.
    event.to = archive_input_offset(*input_);
    push_event(pipeline_, std::move(event));
  }
  chunk_ = nullptr;
  used_ = 0;
}

// start stays AHEAD_LOOKING until ahead_found or the end of the decode thread; trying is what
// ahead_start waits on; limit bounds entries.
struct Ahead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<AheadEntry> entries;
  size_t limit = 0;
  uint64_t start = AHEAD_LOOKING;
  uint64_t trying = AHEAD_NONE;  // the offset of the entry being tried
  bool done = false;  // the third thread has returned
  std::atomic<bool> cancelled{false};
  std::atomic<uint64_t> in_order_at{0};
  std::thread thread;
};

// Null when no thread can be started. After decode returns, the thread sets done, clears trying
// and turns a still-looking start into AHEAD_NONE, so waiters in ahead_start and ahead_take wake.
Ahead* start_ahead(const std::function<void(Ahead*)>& decode, size_t limit) {
  auto* ahead = new Ahead;
  ahead->limit = limit;
  try {
    ahead->thread = std::thread([ahead, decode] {
      decode(ahead);
      {
        std::lock_guard<std::mutex> lock(ahead->mutex);
        ahead->done = true;
        ahead->trying = AHEAD_NONE;
        if (ahead->start == AHEAD_LOOKING) ahead->start = AHEAD_NONE;
      }
      ahead->changed.notify_all();
    });
  } catch (const std::system_error&) {
    delete ahead;
    return nullptr;
  }
  return ahead;
}

void finish_ahead(Ahead* ahead) {
  if (!ahead) return;
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    // Set under the lock so that an ahead_add waiting for room cannot miss it. join then waits for
    // decode itself to return.
    ahead->cancelled = true;
  }
  ahead->changed.notify_all();
  ahead->thread.join();
  delete ahead;
}

bool ahead_cancelled(Ahead* ahead) { return ahead->cancelled.load(); }

uint64_t ahead_in_order_at(Ahead* ahead) { return ahead->in_order_at.load(); }

void ahead_trying(Ahead* ahead, uint64_t offset) {
  std::lock_guard<std::mutex> lock(ahead->mutex);
  ahead->trying = offset;
}

void ahead_found(Ahead* ahead, uint64_t start) {
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->start = start;
    ahead->trying = AHEAD_NONE;
  }
  ahead->changed.notify_all();
}

// Blocks while the queue holds limit entries; false, with the entry dropped, once cancelled.
bool ahead_add(Ahead* ahead, AheadEntry entry) {
  {
    std::unique_lock<std::mutex> lock(ahead->mutex);
    ahead->changed.wait(lock, [&] {
      return ahead->entries.size() < ahead->limit || ahead->cancelled;
    });
    if (ahead->cancelled) return false;
    ahead->entries.push_back(std::move(entry));
  }
  ahead->changed.notify_all();
  return true;
}

void ahead_set_in_order_at(Ahead* ahead, uint64_t offset) {
  ahead->in_order_at = offset;
}

uint64_t ahead_start(Ahead* ahead, uint64_t position) {
  std::unique_lock<std::mutex> lock(ahead->mutex);
  // Waits only while the decode thread is trying exactly this position. It then returns the found
  // start, AHEAD_LOOKING, or AHEAD_NONE after the thread ended.
  ahead->changed.wait(lock, [&] { return ahead->trying != position; });
  return ahead->start;
}

bool ahead_take(Ahead* ahead, AheadEntry* entry) {
  {
    std::unique_lock<std::mutex> lock(ahead->mutex);
    ahead->changed.wait(
        lock, [&] { return !ahead->entries.empty() || ahead->done; });
    // Empty here means done, so nothing more will come.
    if (ahead->entries.empty()) return false;
    *entry = std::move(ahead->entries.front());
    ahead->entries.pop_front();
  }
  // Wakes an ahead_add waiting for room.
  ahead->changed.notify_all();
  return true;
}
