// Decoding an archive's entries, in order, into the pipeline: after a
// damaged entry with keep-going, the search for the next whole one; on a
// large archive, a third thread decoding ahead from a later entry.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_input.h"
#include "extract/extractor.h"
#include "extract/pipeline.h"
#include "platform/platform.h"

struct DecodeJob {
  FILE* archive = nullptr;
  uint64_t archive_size = 0;  // 0 when unknown
  uint32_t entry_count = 0;
  const ExtractOptions* options = nullptr;
  // MODE_EXTRACT: where the entries decoded ahead get their files.
  const OutputDirectory* directory = nullptr;
};

// Decodes entries 1 to the entry count from the input, which stands on the
// first, into the pipeline, until one fails (with keep-going, until the
// archive ends) or the pipeline stops.
void decode_entries(Pipeline* pipeline, ArchiveInput* input,
                    const DecodeJob& job);
