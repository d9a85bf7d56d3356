#include "pack/original_archive.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/pac_header.h"
#include "messages.h"
#include "platform/platform.h"

namespace {

constexpr size_t COMPARE_SIZE = 256 << 10;

FailureReport read_failure(const std::string& path, int error) {
  return [path, error] {
    print_message(MSG_PACK_READ_FAILED, path.c_str());
    print_reason(MSG_PACK_READ_FAILED, error);
  };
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
    if (!same_ || error_) return;
    size_t got = 0;
    if (!read_input_at(file_, offset_, expected_, size, &got, &error_)) return;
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
    if (!error_ && same_ &&
        read_input_at(file_, offset_, expected_, 1, &more, &error_) &&
        more > 0) {
      return MATCH_DIFFERENT;
    }
    if (error_) return MATCH_FAILED;
    return same_ ? MATCH_SAME : MATCH_DIFFERENT;
  }

  int error() const { return error_; }

 private:
  FILE* file_;
  unsigned char* decoded_;
  unsigned char* expected_;
  uint64_t offset_ = 0;  // of the file's next byte to compare
  bool same_ = true;
  int error_ = 0;
};

}  // namespace

bool open_original(const std::string& path, OriginalArchive* original) {
  int error = 0;
  original->path = path;
  original->file.reset(open_input_file(path, &error));
  if (!original->file) {
    print_message(MSG_OPEN_FAILED, path.c_str());
    print_reason(MSG_OPEN_FAILED, error);
    return false;
  }
  PacHeader header;
  if (!check_pac_header(original->file.get(), path, &header)) return false;
  original->entry_count = header.entry_count;
  original->decoded.reset(new (std::nothrow) unsigned char[COMPARE_SIZE]);
  original->expected.reset(new (std::nothrow) unsigned char[COMPARE_SIZE]);
  if (!original->decoded || !original->expected ||
      !start_archive_input(&original->input, original->file.get(),
                           PAC_HEADER_SIZE)) {
    print_message(MSG_NO_MEMORY, 1u);
    return false;
  }
  return true;
}

EntryMatch match_original_entry(OriginalArchive* original, uint32_t index,
                                const std::string& input, uint64_t* from,
                                uint64_t* to, FailureReport* report) {
  int error = 0;
  File file(open_input_file(input, &error));
  if (!file) {
    *report = read_failure(input, error);
    return MATCH_FAILED;
  }
  CompareOutput compare(file.get(), original->decoded.get(),
                        original->expected.get());
  *from = archive_input_offset(original->input);
  uint64_t unbounded = UINT64_MAX;  // no output buffer to count here
  EntryResult result = inflate_entry(&original->inflater, &original->input,
                                     &compare, &unbounded);
  *to = archive_input_offset(original->input);
  if (result.status != ENTRY_OK) {
    // The extractor's words for a damaged entry, and its stop line.
    *report = [result, index] {
      if (result.status == ENTRY_FAILED)
        print_message(result.message, result.reason.c_str());
      print_message(MSG_ENTRY_STOPPED, index);
    };
    return MATCH_FAILED;
  }
  EntryMatch match = compare.result();
  if (match == MATCH_FAILED) *report = read_failure(input, compare.error());
  return match;
}

bool copy_original_bytes(
    OriginalArchive* original, uint64_t from, uint64_t to,
    const std::function<bool(const unsigned char*, size_t)>& put,
    FailureReport* report) {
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
    int error = 0;
    if (!read_input_at(original->file.get(), offset, piece, want, &got,
                       &error) ||
        got < want) {
      *report = read_failure(original->path, error);
      return false;
    }
    if (!put(piece, got)) return false;
    offset += got;
  }
  return true;
}
