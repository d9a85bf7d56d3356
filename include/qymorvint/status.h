// A failure as it travels from where it happens to the layer that prints
// it (report.h): what went wrong, the system's error number where there is
// one, and what it concerns. The layers below the command line and the
// entry consumer return it and print nothing.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace qymorvint {

enum Cause {
  CAUSE_NONE,             // no failure
  CAUSE_OPEN,             // path could not be opened
  CAUSE_NOT_SUPPORTED,    // path is no PAC archive
  CAUSE_WRONG_VERSION,    // path is a PAC archive of another version
  CAUSE_DAMAGED,          // zlib found entry's data damaged: detail says how
  CAUSE_ENDED,            // the archive ended inside entry
  CAUSE_ARCHIVE_READ,     // reading the archive failed inside entry
  CAUSE_INFLATER_START,   // zlib could not be set up: detail says why
  CAUSE_INFLATER_RESET,   // zlib could not be reset: detail says why
  CAUSE_NO_MEMORY,        // memory ran out at entry
  CAUSE_READ,             // a file the packer reads (path) could not be read
  CAUSE_WRITE,            // the file being written (path) could not be
  CAUSE_WRITE_ENTRY,      // an entry's file (path) could not be written
  CAUSE_NOT_A_DIRECTORY,  // something other than a folder is at path
  CAUSE_MAKE_DIRECTORY,   // the folder path could not be made
  CAUSE_MAKE_OUTPUT,      // the output folder path (-o) could not be made
  CAUSE_INPUT_IS_OUTPUT,  // the archive to write (path) is also an input
  CAUSE_NO_ENTRIES,       // the folder path holds no entry files
  CAUSE_MISSING_ENTRY,    // the folder path lacks entry's file
  CAUSE_DUPLICATE_ENTRY,  // the folder path holds entry's file twice
  CAUSE_STOPPED,          // the run was stopped by another failure
  CAUSE_BACKUP,           // the file path could not be kept as a backup
  CAUSE_NAME_TAKEN,       // something is under the name path already
  CAUSE_NAME_MAP,         // the name map path is refused: NameMapError says
                          // where and why (layout/name_map.h)
  CAUSE_NO_ARCHIVES,      // the folder path holds no PAC archive
  CAUSE_BAD_ARGUMENT,     // a caller's argument does not read or is out
                          // of range (a list of entries to choose, a
                          // level, an entry number): detail holds it
};

struct Status {
  Cause cause = CAUSE_NONE;
  int error = 0;       // errno, or GetLastError on Windows; 0 when none
  std::string path;    // the file or folder it concerns
  uint32_t entry = 0;  // the entry's number, from 1; 0 when none
  std::string detail;  // zlib's words for a fault of the data

  bool ok() const { return cause == CAUSE_NONE; }
};

inline Status failure(Cause cause, const std::string& path = std::string(),
                      int error = 0) {
  Status status;
  status.cause = cause;
  status.path = path;
  status.error = error;
  return status;
}

// Memory ran out at entry (from 1), or the standard library failed
// otherwise: its exceptions become this at the edge of each thread.
inline Status no_memory_failure(uint32_t entry = 1) {
  Status status = failure(CAUSE_NO_MEMORY, std::string(), ENOMEM);
  status.entry = entry;
  return status;
}

// Damage is what -k may step over: the entry's bytes are wrong or cut off.
// A failure to read, set up zlib or get memory is not: the bytes after it
// would be no better.
inline bool is_damage(const Status& status) {
  return status.cause == CAUSE_DAMAGED || status.cause == CAUSE_ENDED;
}

}  // namespace qymorvint
