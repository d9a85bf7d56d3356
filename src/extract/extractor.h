// The extraction driver: from an archive path to its entries written as
// numbered files in "#<archive name>#", listed or tested.
#pragma once

#include <cstdint>
#include <string>

#include "archive/entry_name.h"

enum ExtractMode { MODE_EXTRACT, MODE_LIST, MODE_TEST };

struct ExtractOptions {
  ExtractMode mode = MODE_EXTRACT;
  std::string output_directory;  // empty: beside the archive
  bool quiet = false;
  bool keep_going = false;
  bool use_fast_inflater = true;  // false: zlib alone
};

struct ArchiveOutcome {
  int status = 0;            // 0 when every entry came out whole, else 1
  bool open_failed = false;  // the archive could not be opened
};

// Extracts, lists or tests every entry of the archive, printing progress
// and failures.
ArchiveOutcome extract_archive(const std::string& path,
                               const ExtractOptions& options);
