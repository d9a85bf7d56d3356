// The index of an archive: where each entry lies, what it holds and its
// check values, left by a pass that read the whole archive so that the
// next run finds any entry with a seek instead of decoding all before it.
// Kept in the user's cache folder, one file per archive, and used only
// while it matches the archive; an entry read through it is still decoded
// by zlib and must end where the index says, with its size and Adler-32.
//
// The file, all integers little-endian:
//   0   8  magic "QYMVIDX\n"
//   8   4  format version (INDEX_FORMAT_VERSION)
//   12  4  flags, 0
//   16  8  archive size
//   24  8  modification time, ns since 1970 (signed)
//   32  8  status change time, ns since 1970 (signed)
//   40  8  file id (inode number, file index)
//   48  8  device (device number, volume serial)
//   56 12  the archive's header
//   68  4  length of the archive's absolute path, then its bytes
//       4  entry count, then per entry:
//            8 offset, 8 packed length, 8 size, 4 Adler-32,
//            4 extension ("dat", zero-padded), 1 has SHA-256, 32 SHA-256
//       4  CRC-32 (zlib's) of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pac/content_type.h"
#include "pac/entry_inflater.h"
#include "pac/pac_header.h"
#include "platform/platform.h"
#include "qymorvint/status.h"

namespace qymorvint {

constexpr uint32_t INDEX_FORMAT_VERSION = 1;
// The cache folder is kept under this many bytes of indexes.
constexpr uint64_t INDEX_CACHE_LIMIT = 64 << 20;
// Archives smaller than this get no index: decoding them costs less than
// reading one.
constexpr uint64_t INDEX_MINIMUM_SIZE = 1 << 20;

struct IndexEntry {
  uint64_t offset = 0;  // the first byte of its zlib stream
  uint64_t packed = 0;  // the bytes of its zlib stream
  uint64_t size = 0;    // the bytes it decodes to
  uint32_t adler32 = 0;
  char extension[4] = {'d', 'a', 't', 0};  // pac/content_type.h
  bool has_sha256 = false;
  unsigned char sha256[SHA256_SIZE] = {};
};

struct ArchiveIndex {
  FileIdentity identity;  // of the archive it was made of
  std::string path;       // the archive's absolute path
  unsigned char header[PAC_HEADER_SIZE] = {};
  std::vector<IndexEntry> entries;  // one per entry of the header's count
};

// The record of an entry that decoded whole from offset, its type told by
// its first bytes (head), no more of them than it has.
IndexEntry make_index_entry(uint64_t offset, const EntryResult& result,
                            const EntryHead& head);

// Whether an entry decoded from its record's offset came out as the record
// says: whole, its size and Adler-32, and ending (at end) where it should.
bool matches_record(const IndexEntry& record, uint64_t end,
                    const EntryResult& result);

// Whether an entry's stream lies where its record says: a zlib header at
// its offset and its Adler-32, big-endian as zlib ends a stream, in its
// last four bytes.
enum SampleCheck { SAMPLE_MATCHES, SAMPLE_DIFFERS, SAMPLE_UNREADABLE };
SampleCheck check_entry(FILE* archive, const IndexEntry& entry);

// The index file's bytes.
std::string encode_index(const ArchiveIndex& index);

// Reads an index file: false for anything but a whole index of this
// format version, with a matching CRC-32, whose entries follow one another
// from offset 12 with no gap, as many as its header counts, each with a
// known extension.
bool decode_index(const unsigned char* data, size_t size, ArchiveIndex* index);

// The index file's name for the archive at absolute_path: 32 hexadecimal
// digits of the path's SHA-256, and ".idx".
std::string index_file_name(const std::string& absolute_path);

// The archive's index in folder, when there is one that matches: its path,
// identity and header equal the archive's (path its absolute path,
// identity and header as read from it), and a sample of its entries (at
// most 64, the first and last among them) have a zlib header at their
// offset and their Adler-32 in their last four bytes. Anything else is
// dropped (the file removed) and the result is false. A match is marked as
// used, for the cache's bound.
bool load_index(const std::string& folder, FILE* archive,
                const std::string& path, const FileIdentity& identity,
                const unsigned char header[PAC_HEADER_SIZE],
                ArchiveIndex* index);

// Writes the index into folder (made when missing, readable by the user
// alone) through a temporary file renamed into place, so that two runs at
// once leave one whole index; then drops the indexes of archives that are
// gone, and the least recently used, while the folder holds more than
// INDEX_CACHE_LIMIT bytes of them. The caller ignores a failure: an index
// is only ever a help.
Status save_index(const std::string& folder, const ArchiveIndex& index);

// The cache's bound, save_index's last step with INDEX_CACHE_LIMIT: while
// folder's indexes of this format version total more than limit bytes,
// removes those whose archive path no longer names a regular file, then
// the least recently used. Nothing else in folder is touched.
void prune_index_cache(const std::string& folder, uint64_t limit);

// Removes the archive's index from folder, if any.
void drop_index(const std::string& folder, const std::string& path);

}  // namespace qymorvint
