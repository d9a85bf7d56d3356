// An entry decoded into a string from its record, for the API's whole
// reads.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pac/entry_inflater.h"
#include "pac/index.h"

namespace qymorvint {

// The bytes go into *bytes from its start; size it by the entry's record
// beforehand (memory already there is used again), and it grows only for
// an entry that is not what its record says. finish() cuts it to the
// bytes decoded.
class StringOutput final : public EntryOutput {
 public:
  explicit StringOutput(std::string* bytes) : bytes_(bytes) {}
  unsigned char* room(size_t* size) override {
    if (used_ == bytes_->size()) bytes_->resize(used_ + GROWTH);
    *size = bytes_->size() - used_;
    return reinterpret_cast<unsigned char*>(bytes_->data()) + used_;
  }
  void filled(size_t size) override { used_ += size; }
  void restart() override { used_ = 0; }
  void finish() { bytes_->resize(used_); }

 private:
  static constexpr size_t GROWTH = 64 << 10;
  std::string* bytes_;
  size_t used_ = 0;
};

// Strings that held entries' bytes, to decode the next ones into: fresh
// memory for each entry costs the system a page fault per page. It keeps
// at most MOST strings of at most CAPACITY_MOST bytes each, so that what it
// holds stays small whatever the entries. Not locked: its owner's lock
// guards it.
class SpareStrings {
 public:
  static constexpr size_t MOST = 64;
  static constexpr size_t CAPACITY_MOST = 8 << 20;
  void give(std::string bytes) {
    if (strings_.size() < MOST && bytes.capacity() <= CAPACITY_MOST)
      strings_.push_back(std::move(bytes));
  }
  // One given before, or an empty string.
  std::string take() {
    if (strings_.empty()) return std::string();
    std::string bytes = std::move(strings_.back());
    strings_.pop_back();
    return bytes;
  }

 private:
  std::vector<std::string> strings_;
};

// Decodes the entry at record's offset into *bytes (its memory used again),
// reading nothing past the record's end; *matches tells whether it came out
// as the record says (matches_record). The input may stand anywhere.
EntryResult decode_record(EntryInflater* inflater, ArchiveInput* input,
                          const IndexEntry& record, std::string* bytes,
                          bool* matches);

}  // namespace qymorvint
