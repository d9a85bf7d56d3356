// The scan of an archive's entries, in order, into the pipeline: after a
// damaged entry with keep-going, the search for the next whole one; on a
// large archive, a third thread decoding ahead from a later entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pac/archive_input.h"
#include "pac/index.h"
#include "pac/pipeline.h"
#include "platform/platform.h"

namespace qymorvint {

// What a scan is told, the reader's own settings.
struct ScanSettings {
  bool fast_inflater = true;  // false: zlib alone
  // A third thread may decode ahead, on an archive large enough for it to
  // pay; it keeps no bytes but in spool files, so a caller that sends the
  // bytes on as they come (to standard output) turns it off.
  bool decode_ahead = true;
  bool decode_ahead_small = false;  // tests: however small the archive
  // After a damaged entry, look for the next whole one and go on.
  bool keep_going = false;
  // The entries decoded ahead carry their check values (EntryBytes).
  bool digests = false;
  // The entries decoded ahead keep their bytes in temporary files here.
  const OutputDirectory* spool = nullptr;
};

struct ScanJob {
  FILE* archive = nullptr;
  uint64_t archive_size = 0;  // 0 when unknown
  uint32_t entry_count = 0;
  ScanSettings settings;
  // An index that matches the archive (load_index): the entries are found
  // at their recorded offsets, the decoding ahead starts at a recorded
  // entry instead of searching, and the entries that decode (entry i at
  // decode[i - 1]; every one when decode is empty) are the only ones
  // read. The others come as EVENT_INDEXED.
  const ArchiveIndex* index = nullptr;
  std::vector<bool> decode;
};

// How the scan went with the index it was given.
struct ScanOutcome {
  // An entry decoded otherwise than its record says: the archive is not
  // what the index was made of. The scan went on from that entry as
  // without an index, since the entries before it were where the index
  // said; the caller drops the index.
  bool index_failed = false;
};

// Decodes entries 1 to the entry count from the input, which stands on the
// first, into the pipeline, until one fails (with keep-going, until the
// archive ends) or the pipeline stops.
ScanOutcome decode_entries(Pipeline* pipeline, ArchiveInput* input,
                           const ScanJob& job);

}  // namespace qymorvint
