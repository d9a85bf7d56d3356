// One entry's file on its way to its name. While the entry's bytes equal
// the regular file already under the name (a run over the same archive),
// nothing is written and that file stays as it is: replacing it would cost
// the file system more than writing a new one. From the first difference
// on, the bytes go to a temporary file, which then replaces what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/backup.h"
#include "platform/platform.h"
#include "qymorvint/status.h"

namespace qymorvint {

// How a file that the entry replaces is kept (--backup): under the name
// backup_name gives in its folder, whose names are listed once, at the
// first backup, and kept up to date.
struct BackupPlan {
  BackupControl control = BACKUP_NONE;
  std::string simple_suffix = "~";
  bool listed = false;
  std::vector<std::string> names;  // the folder's, once listed
};

// The folders the named entries of one archive go into, below its output
// folder: each opened once, made as needed, never through a link.
class EntryFolders {
 public:
  // root: the archive's output folder, which outlives this.
  explicit EntryFolders(const OutputDirectory* root = nullptr) : root_(root) {}
  // The folder of the entry whose name in the map is path (folders
  // separated by '/'): the root for a name alone. On failure, the
  // platform's, the folder is tried again at the next entry in it.
  Status folder_of(const std::string& path, const OutputDirectory** folder);

 private:
  const OutputDirectory* root_;
  std::map<std::string, std::unique_ptr<OutputDirectory>> opened_;
};

struct EntryFile {
  const OutputDirectory* directory = nullptr;
  std::string name;  // the name the bytes are compared with
  TempFile temp;
  std::unique_ptr<TempFile> adopted;  // the bytes, written elsewhere
  intptr_t existing = -1;     // the file under name while it still matches
  bool had_existing = false;  // a regular file was under name at the start
  uint64_t existing_size = 0;
  uint64_t size = 0;  // the entry's bytes so far
  Status error;       // the first failure
  std::vector<unsigned char> scratch;
  EntryFile() = default;
  EntryFile(const EntryFile&) = delete;
  EntryFile& operator=(const EntryFile&) = delete;
  ~EntryFile();
};

void start_entry_file(EntryFile* file, const OutputDirectory& directory,
                      const std::string& name);
void add_to_entry_file(EntryFile* file, const unsigned char* data, size_t size);
// Takes the entry's size bytes from a file written elsewhere (by the thread
// decoding ahead) instead of add_to_entry_file.
void adopt_entry_file(EntryFile* file, std::unique_ptr<TempFile> written,
                      uint64_t size);
// Puts the entry's bytes under name, its own or another one (such as
// "<name>.damaged"). A regular file under name that differs is first kept
// as backup says, when given. CAUSE_WRITE_ENTRY or CAUSE_BACKUP (path not
// set) when that fails.
// With replace false, a name taken meanwhile is left as it is
// (CAUSE_NAME_TAKEN).
Status finish_entry_file(EntryFile* file, const std::string& name,
                         BackupPlan* backup = nullptr, bool replace = true);
// Throws away what was written; the file is ready for the next entry.
void drop_entry_file(EntryFile* file);

}  // namespace qymorvint
