// libFuzzer target: the whole extraction of any bytes as an archive, into
// files, with the third thread decoding ahead however small the archive;
// the same archive extracted again on one thread must give the same status
// and the same files. A whole extraction leaves one file per entry. Run it
// with -close_fd_mask=3: the program's messages would drown the report.
#include <cstdlib>

#include "extract/extractor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch();
  std::string archive = write_scratch_file("fuzz.pac", data, size);
  const std::string& scratch = scratch_directory();
  ExtractOptions options;
  options.quiet = true;
  options.decode_ahead_small = true;
  options.output_directory = scratch + "/ahead";
  ArchiveOutcome ahead = extract_archive(archive, options);
  options.decode_ahead_small = false;
  options.output_directory = scratch + "/in-order";
  ArchiveOutcome in_order = extract_archive(archive, options);
  if (ahead.status != in_order.status ||
      !same_files(scratch + "/ahead/#fuzz.pac#",
                  scratch + "/in-order/#fuzz.pac#")) {
    std::abort();
  }
  if (ahead.status == 0 &&
      count_files(scratch + "/ahead/#fuzz.pac#") !=
          static_cast<size_t>(announced_entries(data, size))) {
    std::abort();
  }
  return 0;
}
