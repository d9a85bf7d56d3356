#include "pack/pack_pipeline.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "mutex.h"
#include "owners.h"

namespace qymorvint {

// What the threads share: the entries from the one whose turn it is to
// the last one planned, and the queue of those to compress. The threads
// are the planning one (the caller of run_pack_pipeline) and the
// compressing ones.
struct PackPipeline {
  // Set before the threads start, read only after.
  TempFile* out = nullptr;
  const std::string* output = nullptr;
  const std::vector<std::string>* inputs = nullptr;
  int level = Z_DEFAULT_COMPRESSION;
  const EntryWritten* written = nullptr;

  Mutex mutex;
  // Signalled when the turn moves or held bytes are freed, for entries
  // waiting for either; and when an entry is queued for compression or
  // planning ends, for the compressing threads. Both when the run stops.
  CondVar moved;
  CondVar queued;
  // entries.front() is the turn's entry.
  std::deque<EntrySink> entries GUARDED_BY(mutex);
  uint64_t turn GUARDED_BY(mutex) = 1;  // the number of the entry to write next
  size_t held_bytes GUARDED_BY(mutex) = 0;
  std::deque<EntrySink*> to_compress GUARDED_BY(mutex);  // in entry order
  // Those of at least EARLY_SIZE bytes.
  std::vector<EntrySink*> large GUARDED_BY(mutex);
  // Entries may be taken ahead of their order.
  bool take_early GUARDED_BY(mutex) = false;
  // An entry is being compressed ahead of it.
  bool early GUARDED_BY(mutex) = false;
  bool planned GUARDED_BY(mutex) = false;  // no more entries will be queued
  // A failure was taken. Written once, by any thread, under the mutex (so
  // that waiters see it); read under it, and without it by a compressing
  // thread at every piece of its entry.
  std::atomic<bool> stopped{false};
  // The run's failure, set once with stopped.
  Status failure GUARDED_BY(mutex);
};

struct EntrySink {
  // Set by the planning thread before the entry is shared.
  PackPipeline* pipeline = nullptr;
  uint32_t index = 0;
  uint64_t size = 0;  // the input file's, for choosing what to compress
  // Set once the entry's turn has come, under the mutex, by the one thread
  // that then owns the archive; from then on only that thread touches the
  // entry. Its producer reads it without the mutex: only it sets it while
  // the entry is not done.
  bool writing = false;
  // Its producer has finished with it. Read and written under the
  // pipeline's mutex (told here, not annotated: the analysis cannot tie an
  // entry to its pipeline).
  bool done = false;
  // Touched by its producer alone until done or writing.
  std::vector<std::string> held;
  bool failed = false;
  Status failure;
};

namespace {

// A multiple of 65535, the largest stored block, so that level 0 cuts its
// blocks where it cuts them with the whole file in one piece.
constexpr size_t IN_SIZE = 4 * 65535;
// Room for level 0's blocks of a whole chunk with their headers, so that
// no block is cut short by the room. The other levels give the same bytes
// whatever the room.
constexpr size_t OUT_SIZE = IN_SIZE + (64 << 10);

struct DeflateStreamDeleter {
  void operator()(z_stream* stream) const {
    deflateEnd(stream);
    delete stream;
  }
};

// One thread's compression state, reused for each entry it compresses.
struct Compressor {
  std::unique_ptr<z_stream, DeflateStreamDeleter> stream;
  std::unique_ptr<unsigned char[]> in;
  std::unique_ptr<unsigned char[]> out;
};

bool start_compressor(Compressor* compressor, int level) {
  compressor->in.reset(new (std::nothrow) unsigned char[IN_SIZE]);
  compressor->out.reset(new (std::nothrow) unsigned char[OUT_SIZE]);
  z_stream* stream = new (std::nothrow) z_stream{};
  if (!stream) return false;
  if (deflateInit(stream, level) != Z_OK) {
    delete stream;
    return false;
  }
  compressor->stream.reset(stream);
  return compressor->in && compressor->out;
}

// Compresses the file onto the sink as one zlib stream: the bytes of zlib's
// compress2 at the stream's level.
void compress_entry(Compressor* compressor, const std::string& input,
                    EntrySink* sink) {
  File file;
  Status opened = open_input_file(input, &file);
  if (!opened.ok())
    return fail_entry(sink, read_failure(input, sink->index, opened));
  z_stream* stream = compressor->stream.get();
  deflateReset(stream);
  int flush = Z_NO_FLUSH;
  for (uint64_t offset = 0; flush != Z_FINISH;) {
    // A failure taken on another thread ends a long entry here too, not
    // only at its next bytes out.
    if (sink->pipeline->stopped.load()) return;
    size_t got = 0, more = 0;
    unsigned char next;
    // The last chunk goes with Z_FINISH even when the file ends right
    // behind it, as with the whole file in one piece.
    Status read =
        read_input_at(file.get(), offset, compressor->in.get(), IN_SIZE, &got);
    if (read.ok() && got == IN_SIZE)
      read = read_input_at(file.get(), offset + got, &next, 1, &more);
    if (!read.ok())
      return fail_entry(sink, read_failure(input, sink->index, read));
    offset += got;
    if (more == 0) flush = Z_FINISH;
    stream->next_in = compressor->in.get();
    stream->avail_in = static_cast<uInt>(got);
    do {
      stream->next_out = compressor->out.get();
      stream->avail_out = OUT_SIZE;
      deflate(stream, flush);
      size_t have = OUT_SIZE - stream->avail_out;
      if (have > 0 && !put_entry_bytes(sink, compressor->out.get(), have))
        return;
    } while (stream->avail_out == 0);
  }
}

// Stops the run with failure, unless a failure was taken already.
void stop_run_locked(PackPipeline* pipeline, const Status& failure)
    REQUIRES(pipeline->mutex) {
  if (pipeline->stopped) return;
  pipeline->failure = failure;
  pipeline->stopped = true;
}

void stop_run(PackPipeline* pipeline, const Status& failure) {
  {
    MutexLock lock(&pipeline->mutex);
    stop_run_locked(pipeline, failure);
  }
  pipeline->moved.notify_all();
  pipeline->queued.notify_all();
}

// Memory ran out outside an entry's bytes: at the entry whose turn it is.
void stop_run_no_memory(PackPipeline* pipeline) {
  uint64_t turn;
  {
    MutexLock lock(&pipeline->mutex);
    turn = pipeline->turn;
  }
  stop_run(pipeline, no_memory_failure(static_cast<uint32_t>(turn)));
}

// Writes to the archive; the caller holds the turn.
bool write_out(EntrySink* sink, const unsigned char* data, size_t size) {
  PackPipeline* pipeline = sink->pipeline;
  Status written = write_temp_file(pipeline->out, data, size);
  if (written.ok()) return true;
  written.path = *pipeline->output;
  fail_entry(sink, written);
  return false;
}

// Writes what the entry held back while waiting for its turn.
bool write_held(EntrySink* sink) {
  PackPipeline* pipeline = sink->pipeline;
  bool ok = true;
  for (std::string& piece : sink->held) {
    ok = ok &&
         write_out(sink, reinterpret_cast<const unsigned char*>(piece.data()),
                   piece.size());
    {
      MutexLock lock(&pipeline->mutex);
      pipeline->held_bytes -= piece.size();
    }
    pipeline->moved.notify_all();
    std::string().swap(piece);
  }
  sink->held.clear();
  return ok;
}

// Completes the entry whose turn it is, then each following entry that is
// already done: writes what they held and tells of it, or takes the
// failure and stops the run.
void complete_in_order(EntrySink* sink) {
  PackPipeline* pipeline = sink->pipeline;
  while (sink) {
    // Stopped by memory running out elsewhere: the entry may be cut short,
    // and nothing more is told.
    if (pipeline->stopped.load()) return;
    if (!sink->failed) write_held(sink);
    if (sink->failed) return stop_run(pipeline, sink->failure);
    (*pipeline->written)(sink->index);
    {
      MutexLock lock(&pipeline->mutex);
      pipeline->entries.pop_front();
      ++pipeline->turn;
      sink = nullptr;
      if (!pipeline->entries.empty() && pipeline->entries.front().done) {
        sink = &pipeline->entries.front();
        sink->writing = true;
      }
    }
    pipeline->moved.notify_all();
  }
}

// Called by the entry's producer when it has put all of its bytes or
// failed it.
void finish_entry(EntrySink* sink) {
  PackPipeline* pipeline = sink->pipeline;
  {
    MutexLock lock(&pipeline->mutex);
    if (!sink->writing) {
      if (pipeline->turn != sink->index) {
        sink->done = true;  // completed when its turn comes
        return;
      }
      sink->writing = true;
    }
  }
  complete_in_order(sink);
}

// The entry a free compressing thread takes, with the mutex held: the
// first queued one; but when the largest queued entry outweighs all those
// queued before it, that one, so that it is not left to be compressed
// alone at the end while the other core idles. One entry at a time is
// taken ahead of its order (*early): the other thread takes them in
// order, so the entry whose turn it is always moves on.
EntrySink* take_entry(PackPipeline* pipeline, bool* early)
    REQUIRES(pipeline->mutex) {
  std::deque<EntrySink*>& queue = pipeline->to_compress;
  std::vector<EntrySink*>& large = pipeline->large;
  auto chosen = queue.begin();
  auto largest = std::max_element(
      large.begin(), large.end(),
      [](EntrySink* a, EntrySink* b) { return a->size < b->size; });
  if (!pipeline->early && largest != large.end()) {
    uint64_t before = 0;
    auto it = queue.begin();
    while (*it != *largest && before < (*largest)->size)
      before += (*it++)->size;
    if (*it == *largest) chosen = it;
  }
  EntrySink* sink = *chosen;
  *early = chosen != queue.begin();
  if (*early) pipeline->early = true;
  queue.erase(chosen);
  if (sink->size >= EARLY_SIZE)
    large.erase(std::find(large.begin(), large.end(), sink));
  return sink;
}

// A compressing thread: takes queued entries until planning ends or the
// run stops.
void compress_entries(PackPipeline* pipeline) {
  Compressor compressor;
  bool ready = start_compressor(&compressor, pipeline->level);
  for (;;) {
    EntrySink* sink;
    bool early = false;
    {
      MutexLock lock(&pipeline->mutex);
      while (!pipeline->stopped && !pipeline->planned &&
             pipeline->to_compress.empty()) {
        pipeline->queued.wait(&pipeline->mutex);
      }
      if (pipeline->stopped || pipeline->to_compress.empty()) return;
      if (pipeline->take_early) {
        sink = take_entry(pipeline, &early);
      } else {
        sink = pipeline->to_compress.front();
        pipeline->to_compress.pop_front();
      }
    }
    if (ready) {
      // The standard library's exceptions (memory running out, held
      // bytes above all) fail the entry.
      try {
        compress_entry(&compressor, (*pipeline->inputs)[sink->index - 1], sink);
      } catch (const std::exception&) {
        fail_entry(sink, no_memory_failure(sink->index));
      }
    } else {
      fail_entry(sink, no_memory_failure(sink->index));
    }
    if (early) {
      MutexLock lock(&pipeline->mutex);
      pipeline->early = false;
    }
    finish_entry(sink);
  }
}

// The thread's edge: what the standard library throws outside an entry
// (telling of one written, say) stops the run with memory run out.
void compress_thread(PackPipeline* pipeline) {
  try {
    compress_entries(pipeline);
  } catch (const std::exception&) {
    stop_run_no_memory(pipeline);
  }
}

uint64_t input_size(const std::string& path) {
  File file;
  return open_input_file(path, &file).ok() ? input_file_size(file.get()) : 0;
}

// The next entry to plan, once it is at most PLAN_AHEAD entries ahead of
// the turn; nullptr when the run stops.
EntrySink* open_entry(PackPipeline* pipeline, uint32_t index) {
  MutexLock lock(&pipeline->mutex);
  while (!pipeline->stopped && index - pipeline->turn >= PLAN_AHEAD)
    pipeline->moved.wait(&pipeline->mutex);
  if (pipeline->stopped) return nullptr;
  EntrySink& sink = pipeline->entries.emplace_back();
  sink.pipeline = pipeline;
  sink.index = index;
  return &sink;
}

}  // namespace

bool put_entry_bytes(EntrySink* sink, const unsigned char* data, size_t size) {
  PackPipeline* pipeline = sink->pipeline;
  if (sink->failed) return false;
  if (!sink->writing) {
    {
      MutexLock lock(&pipeline->mutex);
      while (!pipeline->stopped && pipeline->turn != sink->index &&
             pipeline->held_bytes + size > HELD_BYTES) {
        pipeline->moved.wait(&pipeline->mutex);
      }
      if (pipeline->stopped) return false;
      if (pipeline->turn != sink->index) {
        sink->held.emplace_back(reinterpret_cast<const char*>(data), size);
        pipeline->held_bytes += size;
        return true;
      }
      sink->writing = true;
    }
    if (!write_held(sink)) return false;
  }
  return write_out(sink, data, size);
}

Status read_failure(const std::string& input, uint32_t index, Status status) {
  if (status.cause == CAUSE_NO_MEMORY) return no_memory_failure(index);
  status.cause = CAUSE_READ;
  status.path = input;
  return status;
}

void fail_entry(EntrySink* sink, Status failure) {
  sink->failed = true;
  sink->failure = std::move(failure);
}

Status run_pack_pipeline(TempFile* out, const std::string& output,
                         const std::vector<std::string>& inputs, int level,
                         const PlanEntry& plan, const EntryWritten& written) {
  PackPipeline pipeline;
  pipeline.written = &written;
  pipeline.out = out;
  pipeline.output = &output;
  pipeline.inputs = &inputs;
  pipeline.level = level;
  std::vector<std::thread> threads;
  for (int i = 0; i < COMPRESS_THREADS; ++i) {
    try {
      threads.reserve(COMPRESS_THREADS);
      threads.emplace_back(compress_thread, &pipeline);
    } catch (const std::exception&) {
      break;
    }
  }
  // Taking entries ahead of their order needs another thread that takes
  // them in order.
  bool take_early = threads.size() >= 2;
  {
    MutexLock lock(&pipeline.mutex);
    pipeline.take_early = take_early;
  }
  // Without a second thread, this one compresses too, each entry in turn.
  Compressor compressor;
  bool compressor_ready =
      !threads.empty() || start_compressor(&compressor, level);

  uint32_t count = static_cast<uint32_t>(inputs.size());
  uint64_t i = 1;
  // This thread's edge: what the standard library throws (memory running
  // out) stops the run at the entry being planned.
  try {
    for (; i <= count; ++i) {
      uint32_t index = static_cast<uint32_t>(i);
      EntrySink* sink = open_entry(&pipeline, index);
      if (!sink) break;
      if (plan(index, sink) == PLAN_COMPRESS) {
        if (threads.empty()) {
          if (compressor_ready) {
            compress_entry(&compressor, inputs[index - 1], sink);
          } else {
            fail_entry(sink, no_memory_failure(index));
          }
        } else {
          sink->size = take_early ? input_size(inputs[index - 1]) : 0;
          bool queued = true;
          {
            MutexLock lock(&pipeline.mutex);
            try {
              pipeline.to_compress.push_back(sink);
              if (sink->size >= EARLY_SIZE) pipeline.large.push_back(sink);
            } catch (const std::exception&) {
              // Stopped before the mutex is let go: no thread takes the
              // entry half queued.
              stop_run_locked(&pipeline, no_memory_failure(index));
              queued = false;
            }
          }
          if (!queued) {
            pipeline.moved.notify_all();
            pipeline.queued.notify_all();
            break;
          }
          pipeline.queued.notify_one();
          continue;
        }
      }
      // A failed entry ends the planning; it is told when its turn comes.
      bool failed = sink->failed;
      finish_entry(sink);
      if (failed) break;
    }
  } catch (const std::exception&) {
    stop_run(&pipeline, no_memory_failure(static_cast<uint32_t>(i)));
  }
  {
    MutexLock lock(&pipeline.mutex);
    pipeline.planned = true;
  }
  pipeline.queued.notify_all();
  for (std::thread& thread : threads) thread.join();
  MutexLock lock(&pipeline.mutex);
  if (pipeline.stopped) return pipeline.failure;
  // Planning ends early only on a failure, which stops the run.
  return Status();
}

}  // namespace qymorvint
