#include "pack/original_archive.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "pac/pac.h"
#include "pack/pack_pipeline.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

constexpr size_t COMPARE_SIZE = 256 << 10;

// Takes an entry's bytes as they are decoded and compares them with the
// file's, read in step; the first difference ends the reading, not the
// decoding, which must go on to find where the next entry starts.
class CompareOutput final : public EntryOutput {
 public:
  CompareOutput(FILE* file, unsigned char* decoded, unsigned char* expected)
      : file_(file), decoded_(decoded), expected_(expected) {}

  unsigned char* room(size_t* size) override {
    *size = COMPARE_SIZE;
    return decoded_;
  }

  void filled(size_t size) override {
    if (!same_ || !error_.ok()) return;
    size_t got = 0;
    error_ = read_input_at(file_, offset_, expected_, size, &got);
    if (!error_.ok()) return;
    offset_ += got;
    same_ = got == size && std::memcmp(decoded_, expected_, size) == 0;
  }

  void restart() override {
    same_ = true;
    offset_ = 0;
  }

  // After the whole entry: whether the file held its bytes and no more.
  EntryMatch result() {
    size_t more = 0;
    if (error_.ok() && same_) {
      error_ = read_input_at(file_, offset_, expected_, 1, &more);
      if (error_.ok() && more > 0) return MATCH_DIFFERENT;
    }
    if (!error_.ok()) return MATCH_FAILED;
    return same_ ? MATCH_SAME : MATCH_DIFFERENT;
  }

  const Status& error() const { return error_; }

 private:
  FILE* file_;
  unsigned char* decoded_;
  unsigned char* expected_;
  uint64_t offset_ = 0;  // of the file's next byte to compare
  bool same_ = true;
  Status error_;
};

// The SHA-256 of the file's bytes, read in the comparison buffer, and its
// size; CAUSE_READ or the hash's own failure.
Status hash_file(FILE* file, unsigned char* buffer,
                 unsigned char digest[SHA256_SIZE]) {
  Sha256 hash;
  Status status = start_sha256(&hash);
  for (uint64_t offset = 0; status.ok();) {
    size_t got = 0;
    status = read_input_at(file, offset, buffer, COMPARE_SIZE, &got);
    if (!status.ok() || got == 0) break;
    add_to_sha256(&hash, buffer, got);
    offset += got;
  }
  if (status.ok()) status = finish_sha256(&hash, digest);
  return status;
}

}  // namespace

Status open_original(const std::string& path,
                     const std::string& index_directory,
                     OriginalArchive* original) {
  original->path = path;
  PacHeader header;
  Status opened = open_pac_archive(path, &original->file, &header);
  if (!opened.ok()) return opened;
  original->entry_count = header.entry_count;
  FileIdentity identity;
  std::string absolute;
  if (!index_directory.empty() &&
      file_identity(original->file.get(), &identity).ok() &&
      absolute_path(path, &absolute).ok()) {
    unsigned char bytes[PAC_HEADER_SIZE];
    encode_pac_header(header.entry_count, bytes);
    original->indexed = load_index(index_directory, original->file.get(),
                                   absolute, identity, bytes, &original->index);
  }
  original->decoded.reset(new (std::nothrow) unsigned char[COMPARE_SIZE]);
  original->expected.reset(new (std::nothrow) unsigned char[COMPARE_SIZE]);
  if (!original->decoded || !original->expected ||
      !start_archive_input(&original->input, original->file.get(),
                           PAC_HEADER_SIZE)) {
    Status no_memory = failure(CAUSE_NO_MEMORY, path, ENOMEM);
    no_memory.entry = 1;
    return no_memory;
  }
  return Status();
}

EntryMatch match_original_entry(OriginalArchive* original, uint32_t index,
                                const std::string& input, uint64_t* from,
                                uint64_t* to, Status* failure) {
  // The original is not what its index says: where its entries lie is no
  // longer known, and the rest are compressed anew, right either way.
  if (original->index_failed) return MATCH_DIFFERENT;
  File file;
  Status opened = open_input_file(input, &file);
  if (!opened.ok()) {
    *failure = read_failure(input, index, opened);
    return MATCH_FAILED;
  }
  if (original->indexed) {
    const IndexEntry& record = original->index.entries[index - 1];
    *from = record.offset;
    *to = record.offset + record.packed;
    if (input_file_size(file.get()) != record.size) return MATCH_DIFFERENT;
    if (record.has_sha256) {
      unsigned char digest[SHA256_SIZE];
      Status hashed = hash_file(file.get(), original->expected.get(), digest);
      if (!hashed.ok()) {
        *failure = read_failure(input, index, hashed);
        return MATCH_FAILED;
      }
      if (std::memcmp(digest, record.sha256, SHA256_SIZE) != 0)
        return MATCH_DIFFERENT;
      // A last look at an entry kept on the index's word alone.
      if (check_entry(original->file.get(), record) == SAMPLE_MATCHES)
        return MATCH_SAME;
      original->index_failed = true;
      return MATCH_DIFFERENT;
    }
    seek_archive_input(&original->input, record.offset);
  }
  CompareOutput compare(file.get(), original->decoded.get(),
                        original->expected.get());
  *from = archive_input_offset(original->input);
  uint64_t unbounded = UINT64_MAX;  // no output buffer to count here
  EntryResult result = inflate_entry(&original->inflater, &original->input,
                                     &compare, &unbounded);
  *to = archive_input_offset(original->input);
  if (original->indexed) {
    const IndexEntry& record = original->index.entries[index - 1];
    // Kept bytes decode to the file's whatever the index says; one that
    // errs is only no longer followed.
    original->index_failed =
        !result.status.ok() || *to != record.offset + record.packed ||
        result.size != record.size || result.adler32 != record.adler32;
  }
  if (!result.status.ok()) {
    *failure = result.status;
    failure->entry = index;
    return MATCH_FAILED;
  }
  EntryMatch match = compare.result();
  if (match == MATCH_FAILED)
    *failure = read_failure(input, index, compare.error());
  return match;
}

bool copy_original_bytes(
    OriginalArchive* original, uint64_t from, uint64_t to,
    const std::function<bool(const unsigned char*, size_t)>& put,
    Status* failure) {
  ArchiveInput& input = original->input;
  uint64_t buffer_start = input.end_offset - input.end;
  if (from >= buffer_start && to <= input.end_offset) {
    return put(input.buffer.get() + (from - buffer_start),
               static_cast<size_t>(to - from));
  }
  unsigned char* piece = original->decoded.get();
  for (uint64_t offset = from; offset < to;) {
    size_t want = to - offset < COMPARE_SIZE ? static_cast<size_t>(to - offset)
                                             : COMPARE_SIZE;
    size_t got = 0;
    Status read =
        read_input_at(original->file.get(), offset, piece, want, &got);
    if (read.ok() && got < want) read.error = EIO;  // the file shrank
    if (!read.ok() || got < want) {
      read.cause = CAUSE_READ;
      read.path = original->path;
      *failure = read;
      return false;
    }
    if (!put(piece, got)) return false;
    offset += got;
  }
  return true;
}

}  // namespace qymorvint
