/*
 * Decodes one indexed entry into the caller's string and reports whether the result matches its
 * record.
 */
#include "api/string_output.h"

namespace qymorvint {

EntryResult decode_record(EntryInflater* inflater, ArchiveInput* input,
                          const IndexEntry& record, std::string* bytes,
                          bool* matches) {
  // The limit is lifted before seeking so that a limit left over from an earlier record cannot
  // stop the seek.
  input->limit = UINT64_MAX;
  seek_archive_input(input, record.offset);
  input->limit = record.offset + record.packed;
  bytes->resize(static_cast<size_t>(record.size));
  StringOutput output(bytes);
  uint64_t capacity = OUTPUT_BUFFER_STEP;
  EntryResult result = inflate_entry(inflater, input, &output, &capacity);
  output.finish();
  *matches = matches_record(record, archive_input_offset(*input), result);
  return result;
}

}  // namespace qymorvint
