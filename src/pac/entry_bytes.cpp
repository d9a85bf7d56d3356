/*
 * Hands each decoded piece to the head, the digest and the spool file. A spool failure stays set
 * until the next start and stops all later writes.
 */
#include "pac/entry_bytes.h"

namespace qymorvint {

void EntryBytes::start(bool digesting, const OutputDirectory* spool) {
  head = EntryHead();
  file.reset();
  digesting_ = digesting;
  spool_ = spool;
  spool_failed_ = false;
  if (digesting_) start_digest(&digest_);
}

void EntryBytes::add(const unsigned char* data, size_t size) {
  add_to_head(&head, data, size);
  if (digesting_) add_to_digest(&digest_, data, size);
  if (!spool_ || spool_failed_) return;
  // The temporary file is made only at the first byte added, so an entry that yields no bytes gets
  // none.
  if (!file) {
    file = std::make_unique<TempFile>();
    spool_failed_ = !create_temp_file(*spool_, file.get()).ok();
  }
  spool_failed_ =
      spool_failed_ || !write_temp_file(file.get(), data, size).ok();
}

void EntryBytes::restart() {
  head = EntryHead();
  if (digesting_) start_digest(&digest_);
  // A restart empties the existing file rather than making a new one, and only while writing to it
  // has not failed.
  if (file && !spool_failed_)
    spool_failed_ = !truncate_temp_file(file.get()).ok();
}

Status EntryBytes::finish(DigestText* text) {
  if (!digesting_) return Status();
  return finish_digest(&digest_, text);
}

}  // namespace qymorvint
