/*
 * Gives each fuzzing process one scratch directory, created under the system temporary path on
 * first use and removed with all its contents at exit. Helpers empty that directory, write and
 * read whole files, and compare directories by file name and content. Failures abort instead of
 * returning, so libFuzzer reports them as crashes. extract_both_ways extracts one archive twice,
 * changing only decode_ahead_small, and aborts when the two runs disagree.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "pac/pac_header.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

// Empty until scratch_directory first runs; its emptiness is what tells later calls that the
// directory still has to be made.
std::string g_scratch;

void remove_scratch() {
  std::error_code error;
  fs::remove_all(g_scratch, error);
}

}  // namespace

const std::string& scratch_directory() {
  if (g_scratch.empty()) {
    std::string pattern =
        (fs::temp_directory_path() / "qymorvint-fuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed and
    // afterwards holds the real name.
    if (!mkdtemp(pattern.data())) std::abort();
    g_scratch = pattern;
    // Registered only on the first call, when g_scratch was still empty.
    std::atexit(remove_scratch);
  }
  return g_scratch;
}

void clear_scratch() {
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(scratch_directory())) {
    fs::remove_all(entry.path(), error);
    if (error) std::abort();
  }
}

std::string write_scratch_file(const std::string& name, const uint8_t* data,
                               size_t size) {
  std::string path = scratch_directory() + "/" + name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));
  if (!file.flush()) std::abort();
  return path;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) std::abort();
  return std::string(std::istreambuf_iterator<char>(file), {});
}

int64_t announced_entries(const uint8_t* data, size_t size) {
  PacHeader header;
  if (decode_pac_header(data, size, &header) != HEADER_OK) return -1;
  return header.entry_count;
}

size_t count_files(const std::string& directory) {
  std::error_code error;
  size_t count = 0;
  // An error while opening or advancing ends the loop, so a missing directory counts 0.
  for (fs::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) ++count;
  }
  return count;
}

namespace {

std::map<std::string, std::string> files_of(const std::string& directory) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    files[it->path().filename().string()] = read_whole_file(it->path());
  }
  return files;
}

}  // namespace

bool same_files(const std::string& a, const std::string& b) {
  return files_of(a) == files_of(b);
}

ArchiveOutcome extract_both_ways(const std::string& archive,
                                 ExtractOptions options) {
  const std::string& scratch = scratch_directory();
  // Both runs share every other option; only decode_ahead_small and the output folder change
  // between them.
  options.quiet = true;
  options.decode_ahead_small = true;
  options.output_directory = scratch + "/ahead";
  ArchiveOutcome ahead = extract_archive(archive, options);
  options.decode_ahead_small = false;
  options.output_directory = scratch + "/in-order";
  ArchiveOutcome in_order = extract_archive(archive, options);
  // Only the "#fuzz.pac#" subfolders are compared, so the archive is expected to be named
  // fuzz.pac.
  if (ahead.status != in_order.status ||
      !same_files(scratch + "/ahead/#fuzz.pac#",
                  scratch + "/in-order/#fuzz.pac#")) {
    std::abort();
  }
  return ahead;
}

}  // namespace qymorvint
