// The threading of packing, all of it. The calling thread plans the
// entries in their order: it either produces an entry's bytes itself (a
// kept entry of the original) or leaves the entry to be compressed by one
// of COMPRESS_THREADS threads. Each entry is one independent zlib stream,
// so which thread compresses it changes no byte of the archive.
//
// The entries reach the archive in their order. The thread producing the
// entry whose turn it is writes it straight to the archive; the others
// hold their output in memory, at most HELD_BYTES in all, and wait when
// that is full until their turn comes. An entry finished before its turn
// is written by the thread that finishes the entry before it. A large
// entry near the end may be compressed ahead of its order (EARLY_SIZE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "qymorvint/status.h"

namespace qymorvint {

constexpr int COMPRESS_THREADS = 2;
constexpr size_t HELD_BYTES = 32 << 20;
// Entries planned beyond the one being written, at most.
constexpr uint32_t PLAN_AHEAD = 1 << 16;
// An entry of this many bytes or more may be compressed ahead of its
// order, so that it does not end the run alone on one core.
constexpr uint64_t EARLY_SIZE = 4 << 20;

// Where an entry's bytes go.
struct EntrySink;

// Hands the entry's next bytes over. False when the run is stopping or the
// archive cannot be written; the entry is then over.
bool put_entry_bytes(EntrySink* sink, const unsigned char* data, size_t size);

// Ends the entry with a failure. The first failure in entry order is the
// run's, taken when its entry's turn comes, and it stops the run, so that
// the messages are those of a run on one thread.
void fail_entry(EntrySink* sink, Status failure);

// The failure to open or read input, the file of entry index: CAUSE_READ
// with its path, or memory running out at the entry.
Status read_failure(const std::string& input, uint32_t index, Status status);

enum Plan { PLAN_PRODUCED, PLAN_COMPRESS };

// Decides entry index (from 1), on the calling thread, in entry order:
// PLAN_PRODUCED when it has put the entry's bytes into sink (or failed
// it), PLAN_COMPRESS to have inputs[index - 1] compressed.
using PlanEntry = std::function<Plan(uint32_t index, EntrySink* sink)>;

// Told of each entry written, in entry order, from any thread.
using EntryWritten = std::function<void(uint32_t index)>;

// Writes the entries of inputs to out, after whatever out holds already,
// each compressed at level (zlib's) unless plan produced it. output names
// the archive in failures. The first failure in entry order when not every
// entry could be written.
Status run_pack_pipeline(TempFile* out, const std::string& output,
                         const std::vector<std::string>& inputs, int level,
                         const PlanEntry& plan, const EntryWritten& written);

}  // namespace qymorvint
