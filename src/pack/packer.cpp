#include "pack/packer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "archive/pac_header.h"
#include "messages.h"
#include "pack/original_archive.h"
#include "pack/pack_pipeline.h"
#include "platform/platform.h"

namespace {

// The entry number of name, or 0 when it is no entry file of the stem.
unsigned long entry_number(const std::string& name, const std::string& stem) {
  static const char* const EXTENSIONS[] = {".bmp", ".png", ".ogg", ".wav",
                                           ".dat"};
  if (name.size() < stem.size() + 5 || name.compare(0, stem.size(), stem) != 0)
    return 0;
  std::string extension = name.substr(name.size() - 4);
  if (std::none_of(std::begin(EXTENSIONS), std::end(EXTENSIONS),
                   [&](const char* known) { return extension == known; })) {
    return 0;
  }
  std::string digits = name.substr(stem.size(), name.size() - 4 - stem.size());
  if (digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

bool write_failed(const std::string& output, int error) {
  print_message(MSG_PACK_WRITE_FAILED, output.c_str());
  print_reason(MSG_PACK_WRITE_FAILED, error);
  return false;
}

// A repack against an original archive: each file that equals the
// original's entry of its number keeps that entry's compressed bytes.
struct Repack {
  OriginalArchive original;
  uint32_t kept = 0;
};

// Decides entry index: kept from the original (its bytes put here, on the
// planning thread, as the original is read) or compressed.
Plan plan_entry(Repack* repack, const std::string& input, uint32_t index,
                EntrySink* sink) {
  if (!repack || index > repack->original.entry_count) return PLAN_COMPRESS;
  uint64_t from = 0, to = 0;
  FailureReport report;
  switch (match_original_entry(&repack->original, index, input, &from, &to,
                               &report)) {
    case MATCH_DIFFERENT:
      return PLAN_COMPRESS;
    case MATCH_FAILED:
      fail_entry(sink, std::move(report));
      return PLAN_PRODUCED;
    case MATCH_SAME:
      break;
  }
  ++repack->kept;
  auto put = [sink](const unsigned char* data, size_t size) {
    return put_entry_bytes(sink, data, size);
  };
  if (!copy_original_bytes(&repack->original, from, to, put, &report) &&
      report) {
    fail_entry(sink, std::move(report));
  }
  return PLAN_PRODUCED;
}

bool write_archive(const std::string& output,
                   const std::vector<std::string>& inputs,
                   const PackOptions& options, Repack* repack) {
  int error = 0;
  OutputDirectory directory;
  if (open_parent_directory(output, &directory, &error) != DIRECTORY_OPENED)
    return write_failed(output, error);
  TempFile out;
  if (!create_temp_file(directory, &out, &error))
    return write_failed(output, error);
  unsigned char header[PAC_HEADER_SIZE];
  encode_pac_header(static_cast<uint32_t>(inputs.size()), header);
  if (!write_temp_file(&out, header, sizeof(header), &error))
    return write_failed(output, error);
  auto plan = [&](uint32_t index, EntrySink* sink) {
    return plan_entry(repack, inputs[index - 1], index, sink);
  };
  if (!run_pack_pipeline(&out, output, inputs, options.level, plan))
    return false;
  if (!publish_temp_file(&out, output.substr(base_name_offset(output)),
                         &error)) {
    return write_failed(output, error);
  }
  return true;
}

}  // namespace

bool collect_entry_files(const std::string& directory,
                         std::vector<std::string>* files) {
  std::vector<std::string> names;
  if (!list_directory(directory, &names)) {
    print_message(MSG_PACK_READ_FAILED, directory.c_str());
    return false;
  }
  std::string dir = directory;
  while (dir.size() > 1 && base_name_offset(dir) == dir.size()) dir.pop_back();
  std::string base = dir.substr(base_name_offset(dir));
  std::string stem;
  if (base.size() >= 2 && base.front() == '#' && base.back() == '#') {
    std::string archive_name = base.substr(1, base.size() - 2);
    if (archive_name.size() >= 4)
      stem = archive_name.substr(0, archive_name.size() - 4);
  }
  std::map<unsigned long, std::string> by_number;
  for (const std::string& name : names) {
    unsigned long number = entry_number(name, stem);
    if (number == 0) continue;
    if (!by_number.emplace(number, name).second) {
      print_message(MSG_PACK_DUPLICATE_ENTRY, directory.c_str(),
                    static_cast<unsigned>(number));
      return false;
    }
  }
  if (by_number.empty()) {
    print_message(MSG_PACK_NO_ENTRIES, directory.c_str());
    return false;
  }
  unsigned long expected = 1;
  for (const auto& [number, name] : by_number) {
    if (number != expected) {
      print_message(MSG_PACK_MISSING_ENTRY, directory.c_str(),
                    static_cast<unsigned>(expected));
      return false;
    }
    files->push_back(dir + PATH_SEPARATOR + name);
    ++expected;
  }
  return true;
}

int pack_archive(const std::string& output,
                 const std::vector<std::string>& inputs,
                 const PackOptions& options) {
  for (const std::string& input : inputs) {
    if (same_file(output, input)) {
      print_message(MSG_PACK_INPUT_IS_OUTPUT, output.c_str());
      return 1;
    }
  }
  std::unique_ptr<Repack> repack;
  if (!options.base.empty()) {
    if (same_file(output, options.base)) {
      print_message(MSG_PACK_INPUT_IS_OUTPUT, output.c_str());
      return 1;
    }
    repack = std::make_unique<Repack>();
    if (!open_original(options.base, &repack->original)) return 1;
  }
  if (!write_archive(output, inputs, options, repack.get())) return 1;
  uint32_t count = static_cast<uint32_t>(inputs.size());
  print_message(MSG_PACK_CREATED, output.c_str(), count);
  if (repack) print_message(MSG_PACK_KEPT, repack->kept, count - repack->kept);
  return 0;
}
