#include "pac/scan.h"

#include <zlib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "pac/ahead_handshake.h"
#include "pac/entry_bytes.h"
#include "pac/pac_header.h"

namespace qymorvint {

namespace {

// Smaller archives are decoded on one thread: the search would cost more
// than it could save.
constexpr uint64_t AHEAD_MINIMUM = 8 << 20;
// The search for an entry's start goes back in steps of this many bytes.
constexpr uint64_t SEARCH_STEP = INPUT_CHUNK_SIZE / 2;
// Entries decoded ahead wait in open files: enough of them for the many
// small entries of half an archive, within the files a process may open.
constexpr size_t AHEAD_MOST = 4096;
// A place where zlib decodes this much without a fault, or a whole stream,
// is worth decoding as an entry; almost all false starts fail far sooner.
constexpr size_t LIKELY_ENTRY = 64 << 10;

// Throws an entry's bytes away, for a trial decode.
class DiscardOutput final : public EntryOutput {
 public:
  unsigned char* room(size_t* size) override {
    *size = sizeof(buffer_);
    return buffer_;
  }
  void filled(size_t) override {}
  void restart() override {}

 private:
  unsigned char buffer_[1 << 16];
};

// An entry decoded ahead, into an EntryBytes: given up once cancelled, so
// that a long entry is not decoded to its end.
class SpoolOutput final : public EntryOutput {
 public:
  SpoolOutput(const AheadHandshake* ahead, std::vector<unsigned char>* buffer,
              const ScanSettings& settings)
      : ahead_(ahead), buffer_(*buffer) {
    bytes.start(settings.digests, settings.spool);
  }
  unsigned char* room(size_t* size) override {
    if (ahead_->cancelled()) return nullptr;
    *size = buffer_.size();
    return buffer_.data();
  }
  void filled(size_t size) override { bytes.add(buffer_.data(), size); }
  void restart() override { bytes.restart(); }

  EntryBytes bytes;
  // The check values, when wanted; a failure voids the entry, which the
  // decoding in order then hashes itself.
  bool finish() { return bytes.finish(&digest).ok(); }
  DigestText digest;

 private:
  const AheadHandshake* ahead_;
  std::vector<unsigned char>& buffer_;
};

AheadEntry ahead_entry(uint64_t start, const ArchiveInput& input,
                       EntryResult result, SpoolOutput* spool) {
  AheadEntry entry;
  entry.start = start;
  entry.end = archive_input_offset(input);
  entry.result = std::move(result);
  entry.head = spool->bytes.head;
  entry.file = std::move(spool->bytes.file);
  entry.digest = spool->digest;
  return entry;
}

// A quick look with zlib at offset: true when a stream there decodes whole
// or for LIKELY_ENTRY bytes. Cheaper than a whole trial, so that the many
// places where an entry could begin but does not cost little.
bool looks_like_entry(z_stream* stream, ArchiveInput* input, uint64_t offset,
                      std::vector<unsigned char>* scratch) {
  seek_archive_input(input, offset);
  inflateReset(stream);
  scratch->resize(LIKELY_ENTRY);
  stream->next_out = scratch->data();
  stream->avail_out = LIKELY_ENTRY;
  for (;;) {
    if (archive_input_available(*input) == 0 && !refill_archive_input(input))
      return false;
    stream->next_in = input->buffer.get() + input->begin;
    stream->avail_in = static_cast<uInt>(archive_input_available(*input));
    int status = inflate(stream, Z_NO_FLUSH);
    input->begin = input->end - stream->avail_in;
    if (status == Z_STREAM_END || stream->avail_out == 0) return true;
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
  }
}

// Decodes the entry at offset, if one begins there; the input then stands
// on the byte after it.
bool decode_at(uint64_t offset, EntryInflater* inflater, ArchiveInput* input,
               SpoolOutput* spool, EntryResult* result) {
  seek_archive_input(input, offset);
  uint64_t unbounded = UINT64_MAX;
  *result = inflate_entry(inflater, input, spool, &unbounded);
  return result->status.ok() && !spool->bytes.spool_failed() && spool->finish();
}

// The third thread: looks back from the middle of what is left for the
// nearest offset where an entry decodes whole, then decodes on from there.
// first is where the decoding in order began. With an index, known is the
// recorded start of an entry near the middle, and nothing is searched.
void decode_ahead(AheadHandshake* ahead, const ScanJob& job, uint64_t first,
                  uint64_t known) {
  ArchiveInput input;
  if (!start_archive_input(&input, job.archive, 0)) return;
  EntryInflater inflater;
  inflater.use_fast = job.settings.fast_inflater;
  std::vector<unsigned char> buffer(OUTPUT_BUFFER_STEP);
  std::vector<unsigned char> window, window_scratch;
  z_stream quick{};
  if (inflateInit(&quick) != Z_OK) return;
  std::unique_ptr<z_stream, int (*)(z_stream*)> quick_owner(&quick, inflateEnd);
  uint64_t high = first + (job.archive_size - first) / 2 + 1;
  if (known != 0) {
    SpoolOutput spool(ahead, &buffer, job.settings);
    EntryResult result;
    ahead->trying(known);
    bool found = decode_at(known, &inflater, &input, &spool, &result);
    if (found && !ahead->add(ahead_entry(known, input, result, &spool))) return;
    ahead->found(found ? known : AHEAD_NONE);
    if (!found) return;
  }
  for (bool found = known != 0; !found;) {
    uint64_t floor = std::max(first, ahead->in_order_at());
    if (ahead->cancelled() || high <= floor + 1) return;
    uint64_t low = high - floor > SEARCH_STEP ? high - SEARCH_STEP : floor + 1;
    seek_archive_input(&input, low);
    size_t size = fill_archive_input(&input, high - low + 1);
    const unsigned char* bytes = input.buffer.get() + input.begin;
    window.assign(bytes, bytes + size);  // trials move the input
    for (uint64_t offset = high; offset-- > low && !found;) {
      size_t at = static_cast<size_t>(offset - low);
      if (at + 1 >= window.size() || !is_zlib_header(window.data() + at) ||
          !looks_like_entry(&quick, &input, offset, &window_scratch)) {
        continue;
      }
      SpoolOutput spool(ahead, &buffer, job.settings);
      EntryResult result;
      ahead->trying(offset);
      found = decode_at(offset, &inflater, &input, &spool, &result);
      // The first entry goes in before its start is told, so that the
      // decoding in order, waiting there, finds it.
      if (found && !ahead->add(ahead_entry(offset, input, result, &spool))) {
        return;
      }
      ahead->found(found ? offset : AHEAD_LOOKING);
    }
    high = low;
  }
  while (!ahead->cancelled()) {
    uint64_t start = archive_input_offset(input);
    SpoolOutput spool(ahead, &buffer, job.settings);
    EntryResult result;
    if (!decode_at(start, &inflater, &input, &spool, &result) ||
        !ahead->add(ahead_entry(start, input, result, &spool))) {
      return;  // the decoding in order meets what stopped it itself
    }
  }
}

// Hands the entries decoded ahead to the pipeline as entries index on, up
// to count; returns the next index. The input then stands after the last.
// Each is what the decoding in order would have found, since it begins
// where the one before ended; one that differs from its record in the
// index sets *index_failed.
uint64_t take_ahead(Pipeline* pipeline, AheadHandshake* ahead, uint64_t index,
                    const ScanJob& job, uint64_t* capacity, ArchiveInput* input,
                    bool* index_failed) {
  AheadEntry entry;
  while (index <= job.entry_count && !pipeline_stopped(pipeline) &&
         ahead->take(&entry)) {
    if (job.index &&
        !matches_record(job.index->entries[index - 1], entry.end, entry.result))
      *index_failed = true;
    entry.result.growths = grow_to_fit(entry.result.size, capacity);
    seek_archive_input(input, entry.end);
    Event event;
    event.kind = EVENT_WRITTEN;
    event.index = static_cast<uint32_t>(index++);
    event.from = entry.start;
    event.to = entry.end;
    event.written = std::make_unique<AheadEntry>(std::move(entry));
    push_event(pipeline, std::move(event));
  }
  return index;
}

// The first offset from `from` on where a whole zlib stream begins that
// decompresses with a correct Adler-32; the input then stands there.
bool find_next_entry(EntryInflater* inflater, ArchiveInput* input,
                     uint64_t from, uint64_t* found) {
  DiscardOutput discard;
  for (uint64_t offset = from;;) {
    offset = next_zlib_header(input, offset);
    if (offset == UINT64_MAX) return false;
    seek_archive_input(input, offset);
    uint64_t unbounded = UINT64_MAX;
    if (inflate_entry(inflater, input, &discard, &unbounded).status.ok()) {
      *found = offset;
      seek_archive_input(input, offset);
      return true;
    }
    ++offset;
  }
}

// How many whole entries follow one another from offset, and whether they
// end exactly at the archive's end. Counts at most most of them.
struct Run {
  uint64_t count = 0;
  bool reaches_end = false;
};

Run count_run(EntryInflater* inflater, ArchiveInput* input, uint64_t offset,
              uint64_t archive_size, uint64_t most) {
  DiscardOutput discard;
  Run run;
  seek_archive_input(input, offset);
  while (run.count < most) {
    uint64_t unbounded = UINT64_MAX;
    if (!inflate_entry(inflater, input, &discard, &unbounded).status.ok())
      return run;
    ++run.count;
    if (archive_input_offset(*input) == archive_size) {
      run.reaches_end = true;
      return run;
    }
  }
  return run;
}

void push_numbers(Pipeline* pipeline, EventKind kind, uint64_t from,
                  uint64_t to) {
  if (from > to) return;
  Event event;
  event.kind = kind;
  event.from = from;
  event.to = to;
  push_event(pipeline, std::move(event));
}

// The entry start the thread decoding ahead begins at, with an index: the
// first entry past the middle of what is left from first.
uint64_t known_ahead_start(const ScanJob& job, uint64_t first) {
  uint64_t middle = first + (job.archive_size - first) / 2;
  for (const IndexEntry& entry : job.index->entries) {
    if (entry.offset > middle) return entry.offset;
  }
  return 0;
}

// A run of entries not decoded, from first up to the next to decode, as
// one event: one per entry would cost a handoff between the threads for
// each of an index's many records. Returns the entry after the run.
uint64_t push_indexed_run(Pipeline* pipeline, const ScanJob& job,
                          uint64_t first, uint64_t* capacity) {
  uint64_t next = first;
  while (next <= job.entry_count && !job.decode[next - 1]) {
    grow_to_fit(job.index->entries[next - 1].size, capacity);
    ++next;
  }
  Event event;
  event.kind = EVENT_INDEXED;
  event.index = static_cast<uint32_t>(first);
  event.size = static_cast<size_t>(next - first);
  event.from = job.index->entries[first - 1].offset;
  const IndexEntry& last = job.index->entries[next - 2];
  event.to = last.offset + last.packed;
  push_event(pipeline, std::move(event));
  return next;
}

}  // namespace

ScanOutcome decode_entries(Pipeline* pipeline, ArchiveInput* input,
                           const ScanJob& job) {
  const ScanSettings& settings = job.settings;
  ScanOutcome outcome;
  // The index is followed until an entry differs from its record.
  bool indexed = job.index != nullptr;
  EntryInflater inflater;
  inflater.use_fast = settings.fast_inflater;
  uint64_t capacity = OUTPUT_BUFFER_STEP;
  std::unique_ptr<AheadHandshake> ahead;
  // Decoding ahead pays only where every entry is decoded.
  if (settings.decode_ahead && job.decode.empty() &&
      (job.archive_size >= AHEAD_MINIMUM || settings.decode_ahead_small) &&
      job.entry_count > 1 && std::thread::hardware_concurrency() > 1) {
    uint64_t first = archive_input_offset(*input);
    uint64_t known = indexed ? known_ahead_start(job, first) : 0;
    size_t limit = std::min(AHEAD_MOST, open_file_limit() / 2);
    ahead = std::make_unique<AheadHandshake>(limit);
    if ((indexed && known == 0) ||
        !ahead->start([&job, first, known](AheadHandshake* a) {
          decode_ahead(a, job, first, known);
        })) {
      ahead.reset();
    }
  }
  // After a damage, the entries found next are numbered on from the
  // damaged one; run_start is the first of them (0 before any damage).
  uint64_t run_start = 0;
  // 64-bit, so that an entry count of 2^32 - 1 cannot wrap the loop.
  for (uint64_t i = 1; i <= job.entry_count && !pipeline_stopped(pipeline);) {
    if (ahead) {
      uint64_t position = archive_input_offset(*input);
      ahead->set_in_order_at(position);
      uint64_t start = ahead->start_at(position);
      if (start == position) {
        i = take_ahead(pipeline, ahead.get(), i, job, &capacity, input,
                       &outcome.index_failed);
        indexed = indexed && !outcome.index_failed;
      }
      if (start == AHEAD_NONE || start <= position) {
        ahead->finish();
        if (ahead->out_of_memory() && i <= job.entry_count) {
          stop_pipeline_no_memory(pipeline, static_cast<uint32_t>(i));
          break;
        }
        ahead.reset();
        continue;
      }
    }
    if (indexed && !job.decode.empty() && !job.decode[i - 1]) {
      i = push_indexed_run(pipeline, job, i, &capacity);
      continue;
    }
    uint32_t index = static_cast<uint32_t>(i++);
    if (indexed)
      seek_archive_input(input, job.index->entries[index - 1].offset);
    Event end;
    end.kind = EVENT_END;
    end.index = index;
    end.from = archive_input_offset(*input);
    {
      // The output hands over its last bytes as it goes, at the end of
      // this block: before the entry's EVENT_END.
      PipelineOutput output(pipeline, index, input);
      end.result = inflate_entry(&inflater, input, &output, &capacity);
    }
    end.to = archive_input_offset(*input);
    if (indexed &&
        !matches_record(job.index->entries[index - 1], end.to, end.result)) {
      // What follows is scanned as without an index, from this entry on:
      // the entries it skipped are those the index holds.
      indexed = false;
      outcome.index_failed = true;
    }
    bool whole = end.result.status.ok();
    bool damage = is_damage(end.result.status);
    uint64_t start = end.from;
    push_event(pipeline, std::move(end));
    if (whole) continue;
    if (!settings.keep_going || !damage) break;
    // The entries between two damages, and the second damaged one, may
    // bear wrong numbers: the first damage may have hidden entries.
    if (run_start != 0)
      push_numbers(pipeline, EVENT_UNCERTAIN, run_start, i - 1);
    Event found;
    found.from = start;
    if (!find_next_entry(&inflater, input, start + 1, &found.to)) {
      found.kind = EVENT_LOST;
      push_event(pipeline, std::move(found));
      break;
    }
    found.kind = EVENT_SKIP;
    uint64_t next = found.to;
    push_event(pipeline, std::move(found));
    // A damage across an entry's border loses the next entry's start too.
    // When the entries found run whole to the archive's end, they are the
    // last ones of the count: they are numbered back from it, and the
    // numbers before them are missing.
    Run run = count_run(&inflater, input, next, job.archive_size,
                        job.entry_count - i + 2);
    seek_archive_input(input, next);
    run_start = i;
    if (run.reaches_end && run.count <= job.entry_count - i + 1) {
      uint64_t first = job.entry_count - run.count + 1;
      push_numbers(pipeline, EVENT_MISSING, i, first - 1);
      i = first;
      run_start = 0;
    }
  }
  return outcome;
}

}  // namespace qymorvint
