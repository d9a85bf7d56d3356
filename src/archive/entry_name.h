// The names of entry files, both ways: composed when extracting
// (<dir>/#<archive name>#/<stem><number>.<ext>), read back when packing a
// folder the extractor made. The extension comes from the entry's first
// bytes; this is the one table of signatures and extensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An entry's first bytes: enough to tell its type.
constexpr size_t ENTRY_HEAD_SIZE = 4;

struct EntryHead {
  unsigned char bytes[ENTRY_HEAD_SIZE] = {};
  size_t size = 0;
};

// Keeps the first bytes of an entry handed over in pieces.
void add_to_head(EntryHead* head, const unsigned char* data, size_t size);

// Replaces the last three characters of name ("dat") by "bmp", "png", "ogg"
// or "wav" when the entry's data begin with a bitmap, PNG, Ogg or RIFF
// signature. Only the entry's own size bytes are looked at.
void detect_extension(const unsigned char* data, size_t size,
                      std::string* name);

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

// The prefix, index zero-padded to the width, and ".dat".
std::string format_entry_name(const NameFormat& format, uint32_t index);

// The stem of the entry files in a folder named "#<archive name>#" (its
// base name, without a trailing separator); empty for any other name.
std::string stem_of_folder(const std::string& folder_name);

// The entry number of name, or 0 when it is no entry file of the stem:
// <stem><digits>.<an extension of the table>. Backups ("name~") and kept
// damaged entries ("name.damaged") are none.
unsigned long parse_entry_number(const std::string& name,
                                 const std::string& stem);
