// What is kept of an entry's bytes as they are decoded, on whichever thread
// decodes it (the decoding in order's consumer, or the thread decoding
// ahead): its first bytes, which tell its type; its check values, when
// wanted; and, when a folder is given, the bytes themselves in a temporary
// file there, made at the first byte so that the many false starts of a
// search for an entry make none.
#pragma once

#include <cstddef>
#include <memory>

#include "pac/content_type.h"
#include "pac/digest.h"
#include "platform/platform.h"

namespace qymorvint {

class EntryBytes {
 public:
  // Begins an entry: check values when digesting, a file in spool when
  // given.
  void start(bool digesting, const OutputDirectory* spool);
  void add(const unsigned char* data, size_t size);
  // The bytes so far are void: the entry comes again from its start.
  void restart();
  // The check values of the bytes added, when digesting; a failure of the
  // system's hashing otherwise.
  Status finish(DigestText* text);

  bool digesting() const { return digesting_; }
  // A failure to keep the bytes in the file voids the entry decoded ahead:
  // the decoding in order then decodes it again and meets any failure
  // itself.
  bool spool_failed() const { return spool_failed_; }

  EntryHead head;
  std::unique_ptr<TempFile> file;  // the bytes, with a spool folder

 private:
  bool digesting_ = false;
  EntryDigest digest_;
  const OutputDirectory* spool_ = nullptr;
  bool spool_failed_ = false;
};

}  // namespace qymorvint
