// The way back: files packed as the entries of a version 3 archive, each
// compressed as a zlib stream with the default window, or kept as an
// original archive holds it when the file is that entry unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qymorvint/names.h"
#include "qymorvint/status.h"

namespace qymorvint {

// The entry files of a directory the extractor made, in their number order:
// <stem><number>.<bmp|png|ogg|wav|dat>, the stem taken from the directory's
// name "#<archive name>#" as the extractor forms it. Other files (backups,
// kept damaged entries) are left out. Fails when there are none or a
// number is missing or doubled. With a name map, each file it names that
// is there (a regular file under its path in the folder) stands for its
// number, in place of a numbered file of that number: a folder extracted
// with the map packs back as it came.
Status collect_entry_files(const std::string& directory,
                           std::vector<std::string>* files,
                           const NameMap* names = nullptr);

// The stem of the entry files in the folder (stem_of_folder), for reading
// a name map against it.
std::string folder_stem(const std::string& directory);

struct PackOptions {
  std::string base;  // an original archive whose unchanged entries are kept
  int level = -1;    // zlib's compression level; -1 is zlib's default
  // A name map (--names): the files it names go back to their numbers.
  std::string names_file;
  // The folder of the archives' indexes: the original's, when there, tells
  // where its entries lie. Empty: none is read.
  std::string index_directory;
};

struct PackResult {
  uint32_t kept = 0;  // entries kept as the original holds them
};

// Told of each entry written, with its file, in entry order.
using EntryPacked = std::function<void(const std::string& input)>;

// Writes the archive to a temporary file beside output and renames it when
// whole. Refuses to overwrite one of the inputs or the original.
Status pack_archive(const std::string& output,
                    const std::vector<std::string>& inputs,
                    const PackOptions& options, const EntryPacked& packed,
                    PackResult* result);

}  // namespace qymorvint
