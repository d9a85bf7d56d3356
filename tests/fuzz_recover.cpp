// libFuzzer target: extraction of any bytes with -k, each damaged entry
// followed by the search for the next whole one, with the third thread
// decoding ahead however small the archive; the same archive extracted
// again on one thread must give the same status and the same files, and no
// more files than the header announces. Run it with -close_fd_mask=3: the
// program's messages would drown the report.
#include <cstdlib>

#include "extract/extractor.h"
#include "fuzz_support.h"

using namespace qymorvint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch();
  std::string archive = write_scratch_file("fuzz.pac", data, size);
  const std::string& scratch = scratch_directory();
  ExtractOptions options;
  options.keep_going = true;
  extract_both_ways(archive, options);
  int64_t announced = announced_entries(data, size);
  if (count_files(scratch + "/ahead/#fuzz.pac#") >
      static_cast<size_t>(announced < 0 ? 0 : announced)) {
    std::abort();
  }
  return 0;
}
