#include "pack/original_archive.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "pac/pac_header.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

constexpr size_t COMPARE_SIZE = 256 << 10;

Status read_failure(const std::string& path, Status status) {
  status.cause = CAUSE_READ;
  status.path = path;
  return status;
}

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

}  // namespace

Status open_original(const std::string& path, OriginalArchive* original) {
  original->path = path;
  PacHeader header;
  Status opened = open_pac_archive(path, &original->file, &header);
  if (!opened.ok()) return opened;
  original->entry_count = header.entry_count;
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
  File file;
  Status opened = open_input_file(input, &file);
  if (!opened.ok()) {
    *failure = read_failure(input, opened);
    return MATCH_FAILED;
  }
  CompareOutput compare(file.get(), original->decoded.get(),
                        original->expected.get());
  *from = archive_input_offset(original->input);
  uint64_t unbounded = UINT64_MAX;  // no output buffer to count here
  EntryResult result = inflate_entry(&original->inflater, &original->input,
                                     &compare, &unbounded);
  *to = archive_input_offset(original->input);
  if (!result.status.ok()) {
    *failure = result.status;
    failure->entry = index;
    return MATCH_FAILED;
  }
  EntryMatch match = compare.result();
  if (match == MATCH_FAILED) *failure = read_failure(input, compare.error());
  return match;
}

bool copy_original_bytes(
    OriginalArchive* original, uint64_t from, uint64_t to,
    const std::function<bool(const unsigned char*, size_t)>& put,
    Status* failure) {
  ArchiveInput& input = original->input;
  uint64_t buffer_start = input.end_offset - input.end;
  if (from >= buffer_start) {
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
      *failure = read_failure(original->path, read);
      return false;
    }
    if (!put(piece, got)) return false;
    offset += got;
  }
  return true;
}

}  // namespace qymorvint
