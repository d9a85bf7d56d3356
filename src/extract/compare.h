// qyMorvint --diff OLD NEW: what changed between two versions of an
// archive, told by the SHA-256 and size of their entries (extract/diff.h),
// with the names of a name map carried from the old numbers to the new.
// Nothing is extracted.
#pragma once

#include <string>
#include <vector>

#include "extract/diff.h"
#include "extract/extractor.h"
#include "qymorvint/status.h"

namespace qymorvint {

// The SHA-256 and size of every entry of the archive at path, in entry
// order. When the archive's index in options.index_directory holds a
// SHA-256 for every entry they are taken from it and nothing is decoded
// (*from_index, when not null, tells which way they came); otherwise every
// entry is decoded, and an archive of at least options.index_minimum_size
// bytes that came out whole gets its index saved with the values, so that
// the next comparison decodes nothing. The failure, when the archive cannot
// be opened or an entry is not whole (with its number).
Status read_entry_digests(const std::string& path,
                          const ExtractOptions& options,
                          std::vector<DiffEntry>* entries,
                          bool* from_index = nullptr);

// Compares the archives and prints what changed on standard output: a line
// per record and the summary, or with options.json an object per entry
// that differs and a summary object. With options.names_file (the old
// archive's map) the names go along to the new numbers; with
// options.write_names_file the new archive's map is written there, whole
// or not at all. As diff's exit status: 0 when every entry is the same
// under the same number, 1 when anything differs, 2 after a failure, which
// is printed.
int run_diff(const std::string& old_path, const std::string& new_path,
             const ExtractOptions& options);

}  // namespace qymorvint
