// The stable API's packing: qyMorvint-pack's work without its printing.
#include <exception>

#include "pack/packer.h"
#include "platform/platform.h"
#include "qymorvint/qymorvint.h"

namespace qymorvint {

// Packs the inputs into output; *summary is reset before anything else and filled only when
// packing succeeds.
Status pack(const std::string& output, const std::vector<std::string>& inputs,
            const PackSettings& settings, PackSummary* summary,
            NameMapError* map_error) {
  if (summary) *summary = PackSummary();
  // Any level outside -1 to 9 is refused before any file is read: level 10 returns a bad-argument
  // failure with detail "level 10".
  if (settings.level < -1 || settings.level > 9) {
    Status status = failure(CAUSE_BAD_ARGUMENT);
    status.detail = "level " + std::to_string(settings.level);
    return status;
  }
  try {
    std::vector<std::string> files = inputs;
    // Only a single directory is expanded into its entry files, gathered with the name map when
    // settings.names is set; any other input list is packed exactly as given.
    if (inputs.size() == 1 && is_directory(inputs[0])) {
      files.clear();
      NameMap names;
      if (!settings.names.empty()) {
        NameMapError error;
        Status read = read_name_map(settings.names, folder_stem(inputs[0]),
                                    &names, &error);
        // map_error is written only for a name-map failure, and before the failure is returned.
        if (read.cause == CAUSE_NAME_MAP && map_error) *map_error = error;
        if (!read.ok()) return read;
      }
      Status collected = collect_entry_files(
          inputs[0], &files, settings.names.empty() ? nullptr : &names);
      if (!collected.ok()) return collected;
    }
    PackOptions options;
    options.base = settings.base;
    options.level = settings.level;
    options.names_file = settings.names;
    // Without an index directory of its own, the index goes in the user's cache directory.
    if (settings.use_index) {
      options.index_directory = settings.index_directory.empty()
                                    ? user_cache_directory()
                                    : settings.index_directory;
    }
    PackResult result;
    // The progress callback does nothing, so packing prints nothing.
    Status packed = pack_archive(
        output, files, options, [](const std::string&) {}, &result);
    if (packed.ok() && summary) {
      // Counts the files packed, after any directory has been expanded.
      summary->entries = static_cast<uint32_t>(files.size());
      summary->kept = result.kept;
    }
    return packed;
  } catch (const std::exception&) {
    // The compressing threads are joined inside; the archive's temporary
    // file goes with the failure.
    return no_memory_failure();
  }
}

}  // namespace qymorvint
