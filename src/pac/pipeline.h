// The threading of extraction, all of it: the entries are decoded on the
// calling thread and handed, in order, to a consumer on a second thread,
// which writes the files while the next entries decode. At most
// CHUNK_COUNT chunks of OUTPUT_CHUNK_SIZE bytes are in flight, so memory
// does not grow with the entries. A third thread can decode ahead, from a
// later entry, into files of its own (pac/ahead_handshake.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pac/entry_inflater.h"
#include "pac/content_type.h"
#include "pac/digest.h"
#include "platform/platform.h"
#include "qymorvint/status.h"

namespace qymorvint {

// A multiple of OUTPUT_BUFFER_STEP: a chunk never straddles the end of the
// output buffer that the growth lines count.
constexpr size_t OUTPUT_CHUNK_SIZE = OUTPUT_BUFFER_STEP;
constexpr size_t CHUNK_COUNT = 16;

enum EventKind {
  EVENT_DATA,      // the entry's next bytes
  EVENT_RESTART,   // the entry's bytes so far are void; they come again
  EVENT_END,       // the entry is over: result tells how
  EVENT_SKIP,      // keep-going: bytes [from, to) held no whole entry
  EVENT_LOST,      // keep-going: no whole entry after from
  EVENT_WRITTEN,   // an entry decoded ahead, whole: its bytes are in a file
  EVENT_INDEXED,   // entries known from the index and not decoded
  EVENT_MISSING,   // keep-going: entries [from, to] were not found
  EVENT_UNCERTAIN  // keep-going: entries [from, to] may bear wrong numbers
};

// An entry decoded ahead of the entries in order: where it lies, how it
// ended, its first bytes and, when extracting, its bytes in a file.
struct AheadEntry {
  uint64_t start = 0;
  uint64_t end = 0;
  EntryResult result;
  EntryHead head;
  std::unique_ptr<TempFile> file;
  DigestText digest;  // when check values are wanted
};

// One event of the scan. What from and to hold depends on the kind:
//   EVENT_DATA      to: how far the archive has been read (for progress)
//   EVENT_END       from: the entry's first byte; to: the byte after it
//                   (after the bytes read before a fault, when it failed)
//   EVENT_WRITTEN   from, to: as EVENT_END, for an entry decoded ahead
//   EVENT_INDEXED   entries index to index + size - 1, their records in
//                   the index; from: the first one's start, to: the byte
//                   after the last
//   EVENT_SKIP      [from, to): bytes that held no whole entry
//   EVENT_LOST      from: no whole entry begins at or after it
//   EVENT_MISSING, EVENT_UNCERTAIN
//                   [from, to]: entry numbers, not offsets
// An entry's EVENT_DATA and EVENT_RESTART all come before its EVENT_END.
struct Event {
  EventKind kind = EVENT_DATA;
  uint32_t index = 0;                   // the entry's number
  const unsigned char* data = nullptr;  // EVENT_DATA
  size_t size = 0;
  EntryResult result;  // EVENT_END, EVENT_INDEXED
  uint64_t from = 0;
  uint64_t to = 0;
  std::unique_ptr<AheadEntry> written;  // EVENT_WRITTEN
};

struct Pipeline;

// Runs produce on this thread and consume on a second one (on this one too
// when no thread can be had), which gets every event in order. When
// consume returns false it gets no more events and pipeline_stopped tells
// produce to finish, also inside an entry (PipelineOutput::room). Memory
// running out on either thread (the standard library's exceptions) stops
// the run too and is its failure: CAUSE_NO_MEMORY at the entry it hit,
// returned once both threads are done.
Status run_pipeline(const std::function<void(Pipeline*)>& produce,
                    const std::function<bool(Event&)>& consume);

// A free chunk of OUTPUT_CHUNK_SIZE bytes; waits for one.
unsigned char* take_chunk(Pipeline* pipeline);
// Hands the event over; an EVENT_DATA's data is a chunk from take_chunk,
// which goes back to the free ones once consumed. When memory runs out
// the event is dropped and the run stops.
void push_event(Pipeline* pipeline, Event event);
// Gives back a chunk that was taken and not filled.
void give_back_chunk(Pipeline* pipeline, unsigned char* chunk);
bool pipeline_stopped(Pipeline* pipeline);
// Stops the run with memory run out at entry index as its failure.
void stop_pipeline_no_memory(Pipeline* pipeline, uint32_t index);

// An entry's output into the pipeline, as EVENT_DATA and EVENT_RESTART.
// Every EVENT_DATA but an entry's last carries OUTPUT_CHUNK_SIZE bytes, so
// the first one holds the bytes that name the entry's type.
class PipelineOutput final : public EntryOutput {
 public:
  PipelineOutput(Pipeline* pipeline, uint32_t index, const ArchiveInput* input)
      : pipeline_(pipeline), index_(index), input_(input) {}
  ~PipelineOutput() { flush(); }
  // nullptr once the pipeline has stopped.
  unsigned char* room(size_t* size) override;
  void filled(size_t size) override;
  void restart() override;
  // Hands over the bytes of the chunk being filled.
  void flush();

 private:
  Pipeline* pipeline_;
  uint32_t index_;
  const ArchiveInput* input_;
  unsigned char* chunk_ = nullptr;
  size_t used_ = 0;
};

}  // namespace qymorvint
