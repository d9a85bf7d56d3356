// libFuzzer target: listing and testing any bytes as an archive, with and
// without -k. Listing, with the third thread decoding ahead however small
// the archive, and testing, on one thread, must agree on the status. Run it
// with -close_fd_mask=3: the listing would drown the report.
#include <cstdlib>

#include "extract/extractor.h"
#include "fuzz_support.h"

using namespace qymorvint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch();
  std::string archive = write_scratch_file("fuzz.pac", data, size);
  for (bool keep_going : {false, true}) {
    ExtractOptions options;
    options.keep_going = keep_going;
    options.mode = MODE_LIST;
    options.decode_ahead_small = true;
    ArchiveOutcome listed = extract_archive(archive, options);
    options.mode = MODE_TEST;
    options.decode_ahead_small = false;
    ArchiveOutcome tested = extract_archive(archive, options);
    if (listed.status != tested.status ||
        listed.open_failed != tested.open_failed) {
      std::abort();
    }
  }
  return 0;
}
