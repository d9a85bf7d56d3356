// The scan of an archive's entries, in order, into the pipeline: after a
// damaged entry with keep-going, the search for the next whole one; on a
// large archive, a third thread decoding ahead from a later entry.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pac/archive_input.h"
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
};

// Decodes entries 1 to the entry count from the input, which stands on the
// first, into the pipeline, until one fails (with keep-going, until the
// archive ends) or the pipeline stops.
void decode_entries(Pipeline* pipeline, ArchiveInput* input,
                    const ScanJob& job);

}  // namespace qymorvint
