// The extraction driver: from an archive path to its entries written as
// numbered files in "#<archive name>#", listed or tested.
#pragma once

#include <cstdint>
#include <string>

#include "extract/backup.h"
#include "extract/selection.h"
#include "layout/entry_name.h"
#include "qymorvint/names.h"
#include "pac/pac.h"

namespace qymorvint {

enum ExtractMode {
  MODE_EXTRACT,
  MODE_LIST,
  MODE_TEST,
  MODE_STDOUT,  // the chosen entries' bytes to standard output, nothing else
  MODE_SHA256,  // a sha256sum line per chosen entry, nothing written
  MODE_DIFF     // what changed between two archives, nothing written
};

// What becomes of a file already under an entry's name.
enum Overwrite {
  OVERWRITE_REPLACE,  // replaced, unless it holds the entry's bytes already
  OVERWRITE_NEVER,    // left as it is, whatever it holds
  OVERWRITE_BACKUP    // as REPLACE, but kept under a backup name first
};

struct ExtractOptions {
  ExtractMode mode = MODE_EXTRACT;
  bool json = false;             // MODE_LIST, MODE_TEST: JSON Lines
  std::string output_directory;  // empty: beside the archive
  bool quiet = false;
  bool keep_going = false;
  Overwrite overwrite = OVERWRITE_REPLACE;
  BackupControl backup = BACKUP_EXISTING;  // OVERWRITE_BACKUP
  bool use_fast_inflater = true;           // false: zlib alone
  // The folder of the archives' indexes (user_cache_directory()); empty:
  // none is read or written (--no-index).
  std::string index_directory;
  // A name map (--names): named entries are written, listed and chosen
  // under their paths. names holds it, read and checked by the caller for
  // every archive of the run before any is extracted.
  std::string names_file;
  const NameMap* names = nullptr;
  // Where the map of the archive as it stands goes (--write-names).
  std::string write_names_file;
  // Archives smaller than this get no index written.
  uint64_t index_minimum_size = INDEX_MINIMUM_SIZE;
  // Tests and fuzzing: a third thread decodes ahead however small the
  // archive.
  bool decode_ahead_small = false;
};

// Whether the entries' check values are wanted (--json, --sha256), by
// whoever decodes them.
bool wants_digest(const ExtractOptions& options);

struct ArchiveOutcome {
  int status = 0;            // 0 when every entry came out whole, else 1
  bool open_failed = false;  // the archive could not be opened
};

// An archive (or a folder named for archives) that failed as a whole: its
// failure's lines and, with --json, its archive object with status
// "failed" and the same words as its reason.
void report_archive_failure(const std::string& path,
                            const ExtractOptions& options,
                            const Status& status);

// Extracts, lists, tests or hashes the chosen entries of the archive (every
// one without a selection), printing progress and failures. The selection
// notes which of its items chose an entry, across the archives of a run.
ArchiveOutcome extract_archive(const std::string& path,
                               const ExtractOptions& options,
                               Selection* selection = nullptr);

}  // namespace qymorvint
