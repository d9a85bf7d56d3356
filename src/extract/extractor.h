// The extraction driver: from an archive path to its entries written as
// numbered files in "#<archive name>#", listed or tested.
#pragma once

#include <cstdint>
#include <string>

enum ExtractMode { MODE_EXTRACT, MODE_LIST, MODE_TEST };

struct ExtractOptions {
  ExtractMode mode = MODE_EXTRACT;
  std::string output_directory;  // empty: beside the archive
  bool quiet = false;
  bool keep_going = false;
  bool use_fast_inflater = true;  // false: zlib alone
  // Tests and fuzzing: a third thread decodes ahead however small the
  // archive.
  bool decode_ahead_small = false;
};

struct OutputNames {
  std::string directory;  // <dir>/#<base>#
  std::string prefix;     // <dir>/#<base>#/<stem>, the stem being the base
                          // name without its last four characters
};

// Derives the output directory and the entry name prefix from the archive
// path; the directory goes into output_directory when that is not empty. A
// base name shorter than four characters gives an empty stem, so the entry
// files still go inside the directory.
OutputNames compose_output_prefix(const std::string& archive_path,
                                  const std::string& output_directory);

struct NameFormat {
  std::string prefix;
  int width;  // decimal digits of the entry count
};

NameFormat make_name_format(const std::string& prefix, uint32_t entry_count);

// The prefix, index zero-padded to the width, and ".dat".
std::string format_entry_name(const NameFormat& format, uint32_t index);

struct ArchiveOutcome {
  int status = 0;            // 0 when every entry came out whole, else 1
  bool open_failed = false;  // the archive could not be opened
};

// Extracts, lists or tests every entry of the archive, printing progress
// and failures.
ArchiveOutcome extract_archive(const std::string& path,
                               const ExtractOptions& options);
