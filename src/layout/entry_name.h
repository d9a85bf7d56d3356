// The layout of an output folder: the names of entry files, both ways,
// composed when extracting (<dir>/#<archive name>#/<stem><number>.<ext>)
// and read back when packing a folder the extractor made. The extension
// comes from the entry's first bytes (pac/content_type.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qymorvint {

struct OutputNames {
  std::string directory;  // <dir>/#<base>#
  std::string prefix;     // <dir>/#<base>#/<stem>, the stem being the base
                          // name without its last four characters
};

// Derives the output directory and the entry name prefix from the archive
// path; the directory goes into output_directory when that is not empty. A
// base name shorter than four characters gives an empty stem, so the entry
// files still go inside the directory.
OutputNames compose_output_prefix(const std::string& archive_path,
                                  const std::string& output_directory);

struct NameFormat {
  std::string prefix;
  int width;  // decimal digits of the entry count
};

NameFormat make_name_format(const std::string& prefix, uint32_t entry_count);

// The prefix, index zero-padded to the width, a dot and the extension.
std::string format_entry_name(const NameFormat& format, uint32_t index,
                              const char* extension = "dat");

// The stem of the entry files in a folder named "#<archive name>#" (its
// base name, without a trailing separator); empty for any other name.
std::string stem_of_folder(const std::string& folder_name);

// The entry number of name, or 0 when it is no entry file of the stem:
// <stem><digits>.<an extension of the table>. Backups ("name~") and kept
// damaged entries ("name.damaged") are none.
unsigned long parse_entry_number(const std::string& name,
                                 const std::string& stem);

}  // namespace qymorvint
