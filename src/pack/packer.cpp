/*
 * Packs a folder's numbered files into an archive, optionally keeping the compressed bytes of an
 * original archive's matching entries. collect_entry_files turns a directory (and an optional name
 * map) into the ordered list of inputs. pack_archive checks that the output is neither an input
 * nor the original, and opens the original. write_archive writes a header and runs the pipeline,
 * with plan_entry choosing per entry. It then publishes the temporary file under the output's
 * name. An original whose index proved wrong has that index dropped afterwards.
 */
#include "pack/packer.h"

#include <cerrno>
#include <map>
#include <memory>

#include "layout/entry_name.h"
#include "pac/pac.h"
#include "pack/original_archive.h"
#include "pack/pack_pipeline.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

// A repack against an original archive: each file that equals the
// original's entry of its number keeps that entry's compressed bytes.
struct Repack {
  OriginalArchive original;
  // Entries whose bytes came from the original; reported only when the archive was written.
  uint32_t kept = 0;
};

// Decides entry index: kept from the original (its bytes put here, on the
// planning thread, as the original is read) or compressed.
Plan plan_entry(Repack* repack, const std::string& input, uint32_t index,
                EntrySink* sink) {
  // The original is read front to back, so this relies on entries being planned in order, as the
  // pipeline does. Numbers past the original's entries are always compressed.
  if (!repack || index > repack->original.entry_count) return PLAN_COMPRESS;
  uint64_t from = 0, to = 0;
  Status failed;
  switch (match_original_entry(&repack->original, index, input, &from, &to,
                               &failed)) {
    case MATCH_DIFFERENT:
      return PLAN_COMPRESS;
    case MATCH_FAILED:
      // Produced as a failure: the pipeline ends planning here and reports it at this entry's
      // turn.
      fail_entry(sink, std::move(failed));
      return PLAN_PRODUCED;
    case MATCH_SAME:
      break;
  }
  // Counted before copying; a failed copy fails the run, and kept is then not reported.
  ++repack->kept;
  auto put = [sink](const unsigned char* data, size_t size) {
    return put_entry_bytes(sink, data, size);
  };
  // False with failed still ok means put refused: the sink already holds its own failure or the
  // run is stopping, so nothing is overwritten.
  if (!copy_original_bytes(&repack->original, from, to, put, &failed) &&
      !failed.ok()) {
    fail_entry(sink, std::move(failed));
  }
  return PLAN_PRODUCED;
}

Status write_failed(const std::string& output, Status status) {
  // Every failure here is reported as a write of output, the directory case carrying ENOTDIR.
  if (status.cause == CAUSE_NOT_A_DIRECTORY) status.error = ENOTDIR;
  status.cause = CAUSE_WRITE;
  status.path = output;
  return status;
}

Status write_archive(const std::string& output,
                     const std::vector<std::string>& inputs,
                     const PackOptions& options, Repack* repack,
                     const EntryPacked& packed) {
  OutputDirectory directory;
  Status status = open_parent_directory(output, &directory);
  if (!status.ok()) return write_failed(output, status);
  TempFile out;
  status = create_temp_file(directory, &out);
  if (!status.ok()) return write_failed(output, status);
  unsigned char header[PAC_HEADER_SIZE];
  encode_pac_header(static_cast<uint32_t>(inputs.size()), header);
  status = write_temp_file(&out, header, sizeof(header));
  if (!status.ok()) return write_failed(output, status);
  auto plan = [&](uint32_t index, EntrySink* sink) {
    return plan_entry(repack, inputs[index - 1], index, sink);
  };
  auto written = [&](uint32_t index) { packed(inputs[index - 1]); };
  status =
      run_pack_pipeline(&out, output, inputs, options.level, plan, written);
  if (!status.ok()) return status;
  // The temporary file lives in the output's directory, so only the base name is given.
  status = publish_temp_file(&out, output.substr(base_name_offset(output)));
  if (!status.ok()) return write_failed(output, status);
  return Status();
}

}  // namespace

std::string folder_stem(const std::string& directory) {
  std::string dir = directory;
  while (dir.size() > 1 && base_name_offset(dir) == dir.size()) dir.pop_back();
  return stem_of_folder(dir.substr(base_name_offset(dir)));
}

Status collect_entry_files(const std::string& directory,
                           std::vector<std::string>* files,
                           const NameMap* map) {
  std::vector<std::string> names;
  Status listed = list_directory(directory, &names);
  if (!listed.ok()) return listed;
  std::string dir = directory;
  while (dir.size() > 1 && base_name_offset(dir) == dir.size()) dir.pop_back();
  std::string stem = folder_stem(directory);
  std::map<unsigned long, std::string> by_number;
  for (const std::string& name : names) {
    unsigned long number = parse_entry_number(name, stem);
    // Zero marks a name that is not an entry file for this stem.
    if (number == 0) continue;
    if (!by_number.emplace(number, name).second) {
      Status doubled = failure(CAUSE_DUPLICATE_ENTRY, directory);
      doubled.entry = static_cast<uint32_t>(number);
      return doubled;
    }
  }
  std::map<unsigned long, std::string> named;
  if (map) {
    for (const NameMapLine& line : map->lines) {
      std::string local = line.path;
      for (char& c : local) {
        if (c == '/') c = PATH_SEPARATOR;
      }
      // A mapped path counts only if it is a regular file. It overrides any directory name with
      // the same number, and a later map line wins over an earlier one.
      if (is_regular_file(dir + PATH_SEPARATOR + local))
        named[line.number] = local;
    }
  }
  for (const auto& [number, path] : named) by_number[number] = path;
  if (by_number.empty()) return failure(CAUSE_NO_ENTRIES, directory);
  unsigned long expected = 1;
  // The map iterates in ascending order, so the first gap is reported: numbers 1, 2, 4 give
  // missing entry 3.
  for (const auto& [number, name] : by_number) {
    if (number != expected) {
      Status missing = failure(CAUSE_MISSING_ENTRY, directory);
      missing.entry = static_cast<uint32_t>(expected);
      return missing;
    }
    files->push_back(dir + PATH_SEPARATOR + name);
    ++expected;
  }
  return Status();
}

Status pack_archive(const std::string& output,
                    const std::vector<std::string>& inputs,
                    const PackOptions& options, const EntryPacked& packed,
                    PackResult* result) {
  for (const std::string& input : inputs) {
    if (same_file(output, input)) return failure(CAUSE_INPUT_IS_OUTPUT, output);
  }
  std::unique_ptr<Repack> repack;
  if (!options.base.empty()) {
    if (same_file(output, options.base))
      return failure(CAUSE_INPUT_IS_OUTPUT, output);
    repack = std::make_unique<Repack>();
    Status opened =
        open_original(options.base, options.index_directory, &repack->original);
    if (!opened.ok()) return opened;
  }
  Status written = write_archive(output, inputs, options, repack.get(), packed);
  if (written.ok() && repack) result->kept = repack->kept;
  // Dropped whether or not the write succeeded, once any entry contradicted the index.
  if (repack && repack->original.index_failed) {
    std::string absolute;
    if (absolute_path(options.base, &absolute).ok())
      drop_index(options.index_directory, absolute);
  }
  return written;
}

}  // namespace qymorvint
