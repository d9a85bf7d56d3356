// The original archive of a repack: read once, front to back, entry by
// entry, each entry decoded while the new file of the same number is read
// in step and compared with it. Memory stays at the input buffer and two
// comparison buffers, whatever the entries' sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "owners.h"
#include "pac/pac.h"
#include "qymorvint/status.h"

namespace qymorvint {

struct OriginalArchive {
  std::string path;
  File file;
  // The original's index, while it matches: an entry whose file differs
  // in size is not decoded, nor one whose SHA-256 the index holds, and
  // each entry decoded is found at its recorded offset.
  bool indexed = false;
  bool index_failed = false;  // an entry was not as its record says
  ArchiveIndex index;
  ArchiveInput input;
  EntryInflater inflater;
  uint32_t entry_count = 0;
  // The decoded bytes and the file's, compared piece by piece; also the
  // pieces of an entry's bytes read again to be copied.
  std::unique_ptr<unsigned char[]> decoded;
  std::unique_ptr<unsigned char[]> expected;
};

// Opens the original and checks its header, as the extractor does, with
// its index from index_directory when one matches there. The archive then
// stands on its first entry.
Status open_original(const std::string& path,
                     const std::string& index_directory,
                     OriginalArchive* original);

enum EntryMatch { MATCH_SAME, MATCH_DIFFERENT, MATCH_FAILED };

// Decodes the original's next entry, number index, comparing it with the
// file input. MATCH_SAME when the file holds exactly the entry's bytes:
// [*from, *to) are then the entry's compressed bytes in the original. A
// damaged entry or an unreadable file is MATCH_FAILED with *failure set:
// the entry's fault as the extractor tells it, or CAUSE_READ of input.
EntryMatch match_original_entry(OriginalArchive* original, uint32_t index,
                                const std::string& input, uint64_t* from,
                                uint64_t* to, Status* failure);

// Hands the original's bytes [from, to) of the entry just decoded to put,
// in pieces. They are taken from the input buffer when it still holds them
// (most entries are smaller than it); a larger entry's bytes are read again
// from the file, and the input left where it stood. False when put refuses
// (its failure is its own) or, with *failure set, when reading fails.
bool copy_original_bytes(
    OriginalArchive* original, uint64_t from, uint64_t to,
    const std::function<bool(const unsigned char*, size_t)>& put,
    Status* failure);

}  // namespace qymorvint
