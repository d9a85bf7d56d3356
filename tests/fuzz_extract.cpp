// libFuzzer target: the whole extraction of any bytes as an archive, into
// files, with the third thread decoding ahead however small the archive;
// the same archive extracted again on one thread must give the same status
// and the same files. A whole extraction leaves one file per entry. Run it
// with -close_fd_mask=3: the program's messages would drown the report.
#include <cstdlib>

#include "extract/extractor.h"
#include "fuzz_support.h"

using namespace qymorvint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch();
  std::string archive = write_scratch_file("fuzz.pac", data, size);
  const std::string& scratch = scratch_directory();
  ExtractOptions options;
  ArchiveOutcome ahead = extract_both_ways(archive, options);
  if (ahead.status == 0 &&
      count_files(scratch + "/ahead/#fuzz.pac#") !=
          static_cast<size_t>(announced_entries(data, size))) {
    std::abort();
  }
  return 0;
}
