// libFuzzer target: the packer's reading of an original with --base. The
// bytes are the original; its entries, extracted as far as they go, are the
// new files, one of them changed when the input's size is odd (which one
// by its last byte), or the bytes themselves as one file when no entry came
// out. A repack that succeeds must extract to exactly the new files. Run it
// with -close_fd_mask=3: the programs' messages would drown the report.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "fuzz_support.h"
#include "pack/packer.h"

namespace qymorvint {

namespace {

// The entry files of a directory the extractor made; none when it made
// none.
std::vector<std::string> entry_files(const std::string& directory) {
  std::vector<std::string> files;
  if (count_files(directory) == 0 ||
      !collect_entry_files(directory, &files).ok())
    files.clear();
  return files;
}

}  // namespace

}  // namespace qymorvint

using namespace qymorvint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clear_scratch();
  const std::string& scratch = scratch_directory();
  std::string original = write_scratch_file("original.pac", data, size);
  ExtractOptions options;
  options.quiet = true;
  options.output_directory = scratch + "/entries";
  extract_archive(original, options);
  std::vector<std::string> files =
      entry_files(scratch + "/entries/#original.pac#");
  if (files.empty()) {
    files.push_back(write_scratch_file("lone.dat", data, size));
  } else if (size % 2 == 1) {
    std::ofstream changed(files[data[size - 1] % files.size()],
                          std::ios::binary | std::ios::app);
    changed.put('!');
    if (!changed.flush()) std::abort();
  }

  PackOptions pack_options;
  pack_options.base = original;
  pack_options.level = 1;
  std::string repacked = scratch + "/repacked.pac";
  PackResult packed;
  if (!pack_archive(repacked, files, pack_options, [](const std::string&) {},
                    &packed)
           .ok()) {
    return 0;
  }

  options.output_directory = scratch + "/check";
  if (extract_archive(repacked, options).status != 0) std::abort();
  std::vector<std::string> extracted =
      entry_files(scratch + "/check/#repacked.pac#");
  if (extracted.size() != files.size()) std::abort();
  for (size_t i = 0; i < files.size(); ++i) {
    if (read_whole_file(files[i]) != read_whole_file(extracted[i]))
      std::abort();
  }
  return 0;
}
