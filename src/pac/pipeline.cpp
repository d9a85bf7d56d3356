#include "pac/pipeline.h"

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "mutex.h"

namespace qymorvint {

// The producer is the thread running produce (the caller of run_pipeline),
// the consumer the second thread.
struct Pipeline {
  Mutex mutex;
  CondVar chunk_freed;   // free_chunks grew
  CondVar event_pushed;  // events grew, or produced was set
  std::vector<unsigned char*> free_chunks GUARDED_BY(mutex);
  std::deque<Event> events GUARDED_BY(mutex);
  bool produced GUARDED_BY(mutex) = false;  // produce has returned
  // Memory ran out (set once, by either thread): the run's failure.
  Status failure GUARDED_BY(mutex);
  // Set by either thread, once, when no more events are wanted; read by
  // both without the mutex, the producer at every piece of an entry.
  std::atomic<bool> stopped{false};
  // The entry the producer is at, for a failure of its own. Producer only.
  uint32_t producing = 1;
  // Set before the producer starts, when there is no consumer thread:
  // push_event then consumes at once. Read by the producer only.
  const std::function<bool(Event&)>* consume_inline = nullptr;
};

namespace {

void fail_no_memory(Pipeline* pipeline, uint32_t index) {
  {
    MutexLock lock(&pipeline->mutex);
    if (pipeline->failure.ok()) pipeline->failure = no_memory_failure(index);
  }
  pipeline->stopped = true;
}

void consume_one(Pipeline* pipeline, Event& event,
                 const std::function<bool(Event&)>& consume) {
  if (!pipeline->stopped.load()) {
    // The thread's edge: what the standard library throws (memory running
    // out) ends the run with a failure, told by the caller of run_pipeline.
    bool more = false;
    try {
      more = consume(event);
    } catch (const std::exception&) {
      fail_no_memory(pipeline, event.index);
    }
    if (!more) pipeline->stopped = true;
  }
  if (event.kind == EVENT_DATA)
    give_back_chunk(pipeline, const_cast<unsigned char*>(event.data));
}

void consume_all(Pipeline* pipeline,
                 const std::function<bool(Event&)>& consume) {
  for (;;) {
    Event event;
    {
      MutexLock lock(&pipeline->mutex);
      while (pipeline->events.empty() && !pipeline->produced)
        pipeline->event_pushed.wait(&pipeline->mutex);
      if (pipeline->events.empty()) return;
      event = std::move(pipeline->events.front());
      pipeline->events.pop_front();
    }
    consume_one(pipeline, event, consume);
  }
}

}  // namespace

Status run_pipeline(const std::function<void(Pipeline*)>& produce,
                    const std::function<bool(Event&)>& consume) {
  Pipeline pipeline;
  std::unique_ptr<unsigned char[]> chunks[CHUNK_COUNT];
  {
    MutexLock lock(&pipeline.mutex);
    for (auto& chunk : chunks) {
      chunk.reset(new (std::nothrow) unsigned char[OUTPUT_CHUNK_SIZE]);
      if (!chunk) break;
    }
    try {
      pipeline.free_chunks.reserve(CHUNK_COUNT);
    } catch (const std::exception&) {
      chunks[CHUNK_COUNT - 1].reset();
    }
    if (!chunks[CHUNK_COUNT - 1]) return no_memory_failure(1);
    for (auto& chunk : chunks) pipeline.free_chunks.push_back(chunk.get());
  }
  std::thread consumer;
  try {
    consumer = std::thread(consume_all, &pipeline, std::cref(consume));
  } catch (const std::exception&) {
    pipeline.consume_inline = &consume;
  }
  // This thread's edge, as the consumer's in consume_one.
  try {
    produce(&pipeline);
  } catch (const std::exception&) {
    fail_no_memory(&pipeline, pipeline.producing);
  }
  {
    MutexLock lock(&pipeline.mutex);
    pipeline.produced = true;
  }
  pipeline.event_pushed.notify_one();
  if (consumer.joinable()) consumer.join();
  MutexLock lock(&pipeline.mutex);
  return pipeline.failure;
}

unsigned char* take_chunk(Pipeline* pipeline) {
  MutexLock lock(&pipeline->mutex);
  while (pipeline->free_chunks.empty())
    pipeline->chunk_freed.wait(&pipeline->mutex);
  unsigned char* chunk = pipeline->free_chunks.back();
  pipeline->free_chunks.pop_back();
  return chunk;
}

void give_back_chunk(Pipeline* pipeline, unsigned char* chunk) {
  {
    MutexLock lock(&pipeline->mutex);
    // Within the room reserved for all the chunks: no allocation.
    pipeline->free_chunks.push_back(chunk);
  }
  pipeline->chunk_freed.notify_one();
}

void push_event(Pipeline* pipeline, Event event) {
  if (event.index != 0) pipeline->producing = event.index;
  if (pipeline->consume_inline) {
    consume_one(pipeline, event, *pipeline->consume_inline);
    return;
  }
  bool pushed = true;
  {
    MutexLock lock(&pipeline->mutex);
    try {
      pipeline->events.push_back(std::move(event));
    } catch (const std::exception&) {
      pushed = false;  // the event is left as it was
    }
  }
  if (pushed) {
    pipeline->event_pushed.notify_one();
    return;
  }
  fail_no_memory(pipeline, pipeline->producing);
  if (event.kind == EVENT_DATA)
    give_back_chunk(pipeline, const_cast<unsigned char*>(event.data));
}

bool pipeline_stopped(Pipeline* pipeline) { return pipeline->stopped.load(); }

void stop_pipeline_no_memory(Pipeline* pipeline, uint32_t index) {
  fail_no_memory(pipeline, index);
}

unsigned char* PipelineOutput::room(size_t* size) {
  if (pipeline_stopped(pipeline_)) return nullptr;
  if (!chunk_) {
    pipeline_->producing = index_;
    chunk_ = take_chunk(pipeline_);
    used_ = 0;
  }
  *size = OUTPUT_CHUNK_SIZE - used_;
  return chunk_ + used_;
}

void PipelineOutput::filled(size_t size) {
  used_ += size;
  if (used_ == OUTPUT_CHUNK_SIZE) flush();
}

void PipelineOutput::restart() {
  flush();
  Event event;
  event.kind = EVENT_RESTART;
  event.index = index_;
  push_event(pipeline_, std::move(event));
}

void PipelineOutput::flush() {
  if (!chunk_) return;
  if (used_ == 0) {
    give_back_chunk(pipeline_, chunk_);
  } else {
    Event event;
    event.kind = EVENT_DATA;
    event.index = index_;
    event.data = chunk_;
    event.size = used_;
    event.to = archive_input_offset(*input_);
    push_event(pipeline_, std::move(event));
  }
  chunk_ = nullptr;
  used_ = 0;
}

}  // namespace qymorvint
