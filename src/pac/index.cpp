/*
 * Encodes, decodes and checks index files, and keeps the cache folder that holds them under a size
 * bound. encode_index writes an ArchiveIndex out field by field and appends a CRC-32. decode_index
 * checks that CRC, the fixed fields, the path and the count against the archive header;
 * decode_entries then requires the streams to follow one another from the header's end. load_index
 * first compares the file's size with what the path and count predict, then decodes the file and
 * compares path, identity and header, then checks sampled streams in the archive itself.
 * save_index publishes through a temporary file and then prunes the folder.
 */
#include "pac/index.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pac/content_type.h"
#include "pac/entry_inflater.h"

namespace qymorvint {

namespace {

const unsigned char INDEX_MAGIC[8] = {'Q', 'Y', 'M', 'V', 'I', 'D', 'X', '\n'};
// Magic to the path's length, included.
constexpr size_t INDEX_FIXED_SIZE = 72;
// Offset, packed length, size, Adler-32, extension, has SHA-256, SHA-256.
constexpr size_t INDEX_ENTRY_SIZE = 8 + 8 + 8 + 4 + 4 + 1 + SHA256_SIZE;
// The entry count and the CRC-32.
constexpr size_t INDEX_TAIL_SIZE = 8;
// The fewest bytes of a zlib stream: its 2-byte header and Adler-32.
constexpr uint64_t SMALLEST_STREAM = 6;
// At most this many entries are checked by check_sample, spread over the archive.
constexpr size_t SAMPLED_ENTRIES = 64;
// Hexadecimal digits in an index file's name; half as many digest bytes, 16, are turned into text.
constexpr size_t INDEX_NAME_DIGITS = 32;
const char INDEX_SUFFIX[] = ".idx";

uint32_t crc32_of(const unsigned char* data, size_t size) {
  // Starts from zlib's initial CRC value, so each call covers exactly data; crc32_z takes a size_t
  // length, so a large buffer is covered whole.
  return static_cast<uint32_t>(crc32_z(crc32(0, Z_NULL, 0), data, size));
}

void put_bytes(std::string* out, const void* data, size_t size) {
  out->append(static_cast<const char*>(data), size);
}

// Writes the low bytes of value, least significant first: put_le(out, 0x0102, 4) appends 02 01 00
// 00. With bytes 0 it appends nothing, which is the padding for a 4-byte extension.
void put_le(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out->push_back(static_cast<char>(value >> (8 * i)));
}

// The inverse of put_le: the bytes 02 01 00 00, read as 4, give 0x0102.
uint64_t get_le(const unsigned char* data, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(data[i]) << (8 * i);
  return value;
}

// Bytes taken one field after another; every take is checked against what
// is left, so no length read from the file reaches past it.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : data_(data), left_(size) {}
  size_t left() const { return left_; }
  // Returns null when fewer than size bytes remain, and then consumes nothing; every caller tests
  // for null or has already checked what is left.
  const unsigned char* take(size_t size) {
    if (size > left_) return nullptr;
    const unsigned char* at = data_;
    data_ += size;
    left_ -= size;
    return at;
  }
  // value is written only on success.
  bool take_le(int bytes, uint64_t* value) {
    const unsigned char* at = take(bytes);
    if (at) *value = get_le(at, bytes);
    return at != nullptr;
  }

 private:
  const unsigned char* data_;
  size_t left_;
};

// The extension's 4 bytes: a known extension and zeros after it, so that
// each extension has a single spelling and decoding then encoding gives
// the same bytes.
bool decode_extension(const unsigned char* bytes, char extension[4]) {
  // Example: "dat" and a zero pass if "dat" is known; "da", a zero, then "t" fails on the nonzero
  // byte after the first zero; four nonzero bytes fail because there is no terminator.
  size_t length = 0;
  while (length < 4 && bytes[length] != 0) ++length;
  if (length == 4) return false;
  for (size_t i = length; i < 4; ++i) {
    if (bytes[i] != 0) return false;
  }
  std::string text(reinterpret_cast<const char*>(bytes), length);
  if (!is_known_extension(text)) return false;
  std::memcpy(extension, bytes, 4);
  return true;
}

// A digest is stored only when there is one; without it the bytes are
// zero, again for a single spelling.
bool decode_digest(const unsigned char* bytes, IndexEntry* entry) {
  // The flag byte must be 0 or 1, and the 32 digest bytes follow it.
  if (bytes[0] > 1) return false;
  entry->has_sha256 = bytes[0] == 1;
  std::memcpy(entry->sha256, bytes + 1, SHA256_SIZE);
  if (entry->has_sha256) return true;
  for (size_t i = 0; i < SHA256_SIZE; ++i) {
    if (entry->sha256[i] != 0) return false;
  }
  return true;
}

bool decode_entries(Reader* reader, uint64_t count, ArchiveIndex* index) {
  // decode_index has checked that exactly count records remain, so no take below returns null.
  index->entries.resize(count);
  // The first stream starts right after the archive header, and each later one where the previous
  // ended: an entry at 12 of 100 packed bytes makes the next expected offset 112.
  uint64_t next = PAC_HEADER_SIZE;
  for (IndexEntry& entry : index->entries) {
    const unsigned char* at = reader->take(INDEX_ENTRY_SIZE);
    entry.offset = get_le(at, 8);
    entry.packed = get_le(at + 8, 8);
    entry.size = get_le(at + 16, 8);
    entry.adler32 = static_cast<uint32_t>(get_le(at + 24, 4));
    // The overflow test keeps offset + packed, which becomes the next offset and is used by
    // check_entry, from wrapping.
    if (entry.offset != next || entry.packed < SMALLEST_STREAM ||
        entry.packed > UINT64_MAX - entry.offset ||
        !decode_extension(at + 28, entry.extension) ||
        !decode_digest(at + 32, &entry)) {
      return false;
    }
    next = entry.offset + entry.packed;
  }
  return true;
}

// Closes a file opened by open_existing_file when it goes.
struct ExistingFile {
  intptr_t handle = -1;
  ExistingFile() = default;
  ExistingFile(const ExistingFile&) = delete;
  ExistingFile& operator=(const ExistingFile&) = delete;
  ~ExistingFile() { close_existing_file(handle); }
};

// The entries checked are spread evenly over the archive, the first and
// the last always among them: a rewrite that kept the identity (a clock
// set back, a copy with its times) rarely keeps every stream where it was.
SampleCheck check_sample(FILE* archive, const ArchiveIndex& index) {
  uint64_t count = index.entries.size();
  uint64_t sampled = std::min<uint64_t>(count, SAMPLED_ENTRIES);
  for (uint64_t i = 0; i < sampled; ++i) {
    // Spacing that includes both the first and the last entry: count 1000 gives 0, 15, 31, ...
    // 999, and count 3 gives 0, 1, 2. An empty index samples nothing and so matches.
    uint64_t at = sampled == 1 ? 0 : i * (count - 1) / (sampled - 1);
    SampleCheck check = check_entry(archive, index.entries[at]);
    // The first stream that differs or cannot be read decides the result.
    if (check != SAMPLE_MATCHES) return check;
  }
  return SAMPLE_MATCHES;
}

// Accepts exactly 36 characters: 32 lowercase hexadecimal digits and ".idx". Other files in the
// folder are neither counted nor removed by pruning.
bool is_index_name(const std::string& name) {
  const size_t suffix = sizeof(INDEX_SUFFIX) - 1;
  if (name.size() != INDEX_NAME_DIGITS + suffix ||
      name.compare(INDEX_NAME_DIGITS, suffix, INDEX_SUFFIX) != 0) {
    return false;
  }
  for (size_t i = 0; i < INDEX_NAME_DIGITS; ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A candidate for pruning: its file name, its size and modification time, and whether its archive
// is gone.
struct CachedIndex {
  std::string name;
  StoredFile stored;
  bool gone = false;  // its archive path names no regular file
};

// Whether the file under name is an index of this format version, and if
// so whether its archive is gone. Only the fixed fields and the path are
// read: an index damaged past them is dropped when it is next loaded.
bool read_cached_index(const OutputDirectory& directory, CachedIndex* cached) {
  ExistingFile file;
  uint64_t size = 0;
  file.handle = open_existing_file(directory, cached->name, &size);
  unsigned char fixed[INDEX_FIXED_SIZE];
  // Files too short for the fixed part and the tail, or with another magic or format version, are
  // not this version's indexes; the caller leaves them alone.
  if (file.handle < 0 || size < INDEX_FIXED_SIZE + INDEX_TAIL_SIZE ||
      !read_existing_file(file.handle, 0, fixed, sizeof(fixed)).ok() ||
      std::memcmp(fixed, INDEX_MAGIC, sizeof(INDEX_MAGIC)) != 0 ||
      get_le(fixed + 8, 4) != INDEX_FORMAT_VERSION) {
    return false;
  }
  cached->stored.size = size;
  // The path length is at offset 68. A length that cannot fit in the file marks the index gone, so
  // it is among the first removed.
  uint64_t length = get_le(fixed + 68, 4);
  if (length > size - INDEX_FIXED_SIZE - INDEX_TAIL_SIZE) {
    cached->gone = true;
    return true;
  }
  std::string path(length, '\0');
  // A failed path read counts as gone too.
  cached->gone =
      !read_existing_file(file.handle, INDEX_FIXED_SIZE, path.data(), length)
           .ok() ||
      !is_regular_file(path);
  return true;
}

// Works in two passes: a cheap one over sizes alone, then reading each index only when the folder
// is over limit.
void prune_index_cache(const OutputDirectory& directory, uint64_t limit) {
  std::vector<std::string> names;
  if (!list_directory(directory.path, &names).ok()) return;
  // The sizes alone first: under the bound, no index needs reading.
  std::vector<CachedIndex> cached;
  uint64_t total = 0;
  for (std::string& name : names) {
    CachedIndex index;
    index.name = std::move(name);
    // Files whose size and time cannot be had are skipped and not counted.
    if (!is_index_name(index.name) ||
        !stored_file(directory, index.name, &index.stored)) {
      continue;
    }
    total += index.stored.size;
    cached.push_back(std::move(index));
  }
  // Under the bound, nothing is read or removed.
  if (total <= limit) return;
  // The total is counted again over this version's indexes alone, since only they can be removed.
  total = 0;
  std::vector<CachedIndex> ours;
  for (CachedIndex& index : cached) {
    if (!read_cached_index(directory, &index)) continue;
    total += index.stored.size;
    ours.push_back(std::move(index));
  }
  // Removal order: indexes whose archive is gone, then the oldest modification times, then the
  // name, so that equal times still give one order.
  std::sort(ours.begin(), ours.end(),
            [](const CachedIndex& a, const CachedIndex& b) {
              if (a.gone != b.gone) return a.gone;
              if (a.stored.modified_ns != b.stored.modified_ns)
                return a.stored.modified_ns < b.stored.modified_ns;
              return a.name < b.name;
            });
  for (const CachedIndex& index : ours) {
    if (total <= limit) break;
    // A file that cannot be removed still counts toward the total, so the loop goes on to newer
    // ones.
    if (remove_file(directory, index.name)) total -= index.stored.size;
  }
}

}  // namespace

std::string encode_index(const ArchiveIndex& index) {
  std::string out;
  // This is the exact size, the same sum that load_index expects.
  out.reserve(INDEX_FIXED_SIZE + index.path.size() + INDEX_TAIL_SIZE +
              index.entries.size() * INDEX_ENTRY_SIZE);
  put_bytes(&out, INDEX_MAGIC, sizeof(INDEX_MAGIC));
  put_le(&out, INDEX_FORMAT_VERSION, 4);
  // Flags are always 0, and decode_index rejects any other value.
  put_le(&out, 0, 4);  // flags
  put_le(&out, index.identity.size, 8);
  // Signed times are stored as their two's-complement bits and cast back by decode_index, so
  // negative times round-trip.
  put_le(&out, static_cast<uint64_t>(index.identity.modified_ns), 8);
  put_le(&out, static_cast<uint64_t>(index.identity.changed_ns), 8);
  put_le(&out, index.identity.file_id, 8);
  put_le(&out, index.identity.device, 8);
  put_bytes(&out, index.header, PAC_HEADER_SIZE);
  put_le(&out, index.path.size(), 4);
  put_bytes(&out, index.path.data(), index.path.size());
  put_le(&out, index.entries.size(), 4);
  static const unsigned char NO_DIGEST[SHA256_SIZE] = {};
  for (const IndexEntry& entry : index.entries) {
    put_le(&out, entry.offset, 8);
    put_le(&out, entry.packed, 8);
    put_le(&out, entry.size, 8);
    put_le(&out, entry.adler32, 4);
    const void* end = std::memchr(entry.extension, 0, 4);
    // The extension runs up to its first zero, or all 4 bytes when there is none; "dat" gives 3
    // bytes and one zero of padding.
    size_t length = end ? static_cast<const char*>(end) - entry.extension : 4;
    put_bytes(&out, entry.extension, length);
    put_le(&out, 0, static_cast<int>(4 - length));
    out.push_back(entry.has_sha256 ? 1 : 0);
    // An absent digest is written as zeros whatever the field holds, which decode_digest requires.
    put_bytes(&out, entry.has_sha256 ? entry.sha256 : NO_DIGEST, SHA256_SIZE);
  }
  // The CRC covers every byte written before it and is the last field.
  put_le(
      &out,
      crc32_of(reinterpret_cast<const unsigned char*>(out.data()), out.size()),
      4);
  return out;
}

IndexEntry make_index_entry(uint64_t offset, const EntryResult& result,
                            const EntryHead& head) {
  IndexEntry record;
  record.offset = offset;
  record.packed = result.packed_size;
  record.size = result.size;
  record.adler32 = result.adler32;
  // Only bytes the entry has are judged: an entry that decoded to 5 bytes is typed by 5 bytes even
  // when head holds more.
  size_t seen =
      result.size < head.size ? static_cast<size_t>(result.size) : head.size;
  // snprintf keeps at most 3 characters and always ends them with a zero.
  std::snprintf(record.extension, sizeof(record.extension), "%s",
                detect_extension(head.bytes, seen));
  return record;
}

bool matches_record(const IndexEntry& record, uint64_t end,
                    const EntryResult& result) {
  // end is where decoding stopped in the archive. An entry that now ends anywhere but the record's
  // offset + packed is no match.
  return result.status.ok() && record.offset + record.packed == end &&
         record.size == result.size && record.adler32 == result.adler32;
}

SampleCheck check_entry(FILE* archive, const IndexEntry& entry) {
  unsigned char head[2];
  unsigned char tail[4];
  size_t got = 0;
  // A failed read gives UNREADABLE, while a short read or wrong bytes give DIFFERS. load_index
  // keeps the index on the first and removes it on the second.
  if (!read_input_at(archive, entry.offset, head, sizeof(head), &got).ok())
    return SAMPLE_UNREADABLE;
  if (got != sizeof(head) || !is_zlib_header(head)) return SAMPLE_DIFFERS;
  // decode_entries guarantees packed is at least 6, so the tail read starts at or after offset +
  // 2.
  if (!read_input_at(archive, entry.offset + entry.packed - sizeof(tail), tail,
                     sizeof(tail), &got)
           .ok()) {
    return SAMPLE_UNREADABLE;
  }
  // zlib ends a stream with its Adler-32 most significant byte first, unlike this file's fields.
  uint32_t adler = static_cast<uint32_t>(tail[0]) << 24 |
                   static_cast<uint32_t>(tail[1]) << 16 |
                   static_cast<uint32_t>(tail[2]) << 8 | tail[3];
  return got == sizeof(tail) && adler == entry.adler32 ? SAMPLE_MATCHES
                                                       : SAMPLE_DIFFERS;
}

bool decode_index(const unsigned char* data, size_t size, ArchiveIndex* index) {
  // At least 80 bytes are needed: the fixed part and the tail, with an empty path and no entries.
  if (size < INDEX_FIXED_SIZE + INDEX_TAIL_SIZE) return false;
  // The last four bytes are the CRC-32, checked over everything before them before any field is
  // trusted.
  size -= 4;
  if (crc32_of(data, size) != get_le(data + size, 4)) return false;
  Reader reader(data, size);
  // This cannot be null: at least 76 bytes remain after the CRC is set aside.
  const unsigned char* fixed = reader.take(INDEX_FIXED_SIZE);
  if (std::memcmp(fixed, INDEX_MAGIC, sizeof(INDEX_MAGIC)) != 0 ||
      get_le(fixed + 8, 4) != INDEX_FORMAT_VERSION ||
      get_le(fixed + 12, 4) != 0) {
    return false;
  }
  // Decoding goes into a local that is moved out only at the end, so index is unchanged on every
  // failure.
  ArchiveIndex decoded;
  decoded.identity.size = get_le(fixed + 16, 8);
  decoded.identity.modified_ns = static_cast<int64_t>(get_le(fixed + 24, 8));
  decoded.identity.changed_ns = static_cast<int64_t>(get_le(fixed + 32, 8));
  decoded.identity.file_id = get_le(fixed + 40, 8);
  decoded.identity.device = get_le(fixed + 48, 8);
  std::memcpy(decoded.header, fixed + 56, PAC_HEADER_SIZE);
  const unsigned char* path = reader.take(get_le(fixed + 68, 4));
  uint64_t count = 0;
  // count must equal the archive header's entry count at offset 4, and exactly count 65-byte
  // records must remain, so nothing trails the entries.
  if (!path || !reader.take_le(4, &count) ||
      count != get_le(decoded.header + 4, 4) ||
      reader.left() != count * INDEX_ENTRY_SIZE) {
    return false;
  }
  decoded.path.assign(reinterpret_cast<const char*>(path),
                      get_le(fixed + 68, 4));
  if (!decode_entries(&reader, count, &decoded)) return false;
  *index = std::move(decoded);
  return true;
}

std::string index_file_name(const std::string& absolute_path) {
  Sha256 hash;
  unsigned char digest[SHA256_SIZE];
  // An empty name tells the callers the hash failed; each of them then gives up.
  if (!start_sha256(&hash).ok()) return std::string();
  add_to_sha256(&hash, absolute_path.data(), absolute_path.size());
  if (!finish_sha256(&hash, digest).ok()) return std::string();
  // Only the first 16 digest bytes are used.
  return hex_text(digest, INDEX_NAME_DIGITS / 2) + INDEX_SUFFIX;
}

// The file's size is known before it is read, from the path and the
// header's count, and the count is bounded by the archive's size: a file of
// another size is no match, however large, and is never read.
bool load_index(const std::string& folder, FILE* archive,
                const std::string& path, const FileIdentity& identity,
                const unsigned char header[PAC_HEADER_SIZE],
                ArchiveIndex* index) {
  std::string name = index_file_name(path);
  OutputDirectory directory;
  if (name.empty() || !open_existing_directory(folder, &directory).ok())
    return false;
  ExistingFile file;
  uint64_t size = 0;
  file.handle = open_existing_file(directory, name, &size);
  if (file.handle < 0) return false;
  uint64_t count = get_le(header + 4, 4);
  // Example: a 20-byte path and 100 entries make 72 + 20 + 8 + 100 * 65 = 6600 bytes.
  uint64_t expected = INDEX_FIXED_SIZE + path.size() + INDEX_TAIL_SIZE +
                      count * INDEX_ENTRY_SIZE;
  ArchiveIndex loaded;
  // Every stream is at least 6 bytes, so a 612-byte archive holds at most (612 - 12) / 6 = 100
  // entries. A larger count is no match, and its file is never read into memory.
  bool matches = size == expected && identity.size >= PAC_HEADER_SIZE &&
                 count <= (identity.size - PAC_HEADER_SIZE) / SMALLEST_STREAM;
  if (matches) {
    std::vector<unsigned char> bytes(size);
    // A failed read returns without removing the file, which may still be whole.
    if (!read_existing_file(file.handle, 0, bytes.data(), bytes.size()).ok())
      return false;
    matches = decode_index(bytes.data(), bytes.size(), &loaded) &&
              loaded.path == path && loaded.identity == identity &&
              std::memcmp(loaded.header, header, PAC_HEADER_SIZE) == 0;
  }
  if (matches) {
    SampleCheck sample = check_sample(archive, loaded);
    // An unreadable archive says nothing about the index, so the index file is kept.
    if (sample == SAMPLE_UNREADABLE) return false;
    matches = sample == SAMPLE_MATCHES;
  }
  // The file is closed before being removed or touched, and the handle is set to -1 so
  // ExistingFile does not close it again.
  close_existing_file(file.handle);
  file.handle = -1;
  if (!matches) {
    remove_file(directory, name);
    return false;
  }
  // Each match is touched, because pruning removes the oldest modification times first.
  touch_file(directory, name);
  *index = std::move(loaded);
  return true;
}

Status save_index(const std::string& folder, const ArchiveIndex& index) {
  std::string name = index_file_name(index.path);
  // A name that could not be made is reported as an out-of-memory failure.
  if (name.empty()) return no_memory_failure();
  Status status = make_directories(folder, true);
  OutputDirectory directory;
  if (status.ok()) status = open_output_directory(folder, &directory);
  if (!status.ok()) return status;
  std::string bytes = encode_index(index);
  TempFile temp;
  status = create_temp_file(directory, &temp);
  if (status.ok()) status = write_temp_file(&temp, bytes.data(), bytes.size());
  // The file is published under its name only after all its bytes are written.
  if (status.ok()) status = publish_temp_file(&temp, name);
  if (!status.ok()) return status;
  // Pruning runs only after a successful publish, and its own failures are not reported.
  prune_index_cache(directory, INDEX_CACHE_LIMIT);
  return Status();
}

// Opens folder and prunes it; a folder that cannot be opened is left as it is.
void prune_index_cache(const std::string& folder, uint64_t limit) {
  OutputDirectory directory;
  if (open_existing_directory(folder, &directory).ok())
    prune_index_cache(directory, limit);
}

// Nothing is done when the name cannot be made or the folder cannot be opened, and a failed
// removal is not reported.
void drop_index(const std::string& folder, const std::string& path) {
  std::string name = index_file_name(path);
  OutputDirectory directory;
  if (!name.empty() && open_existing_directory(folder, &directory).ok())
    remove_file(directory, name);
}

}  // namespace qymorvint
