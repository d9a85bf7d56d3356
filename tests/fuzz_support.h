// What the libFuzzer targets past the inflaters share: a scratch directory
// of the process's own, emptied before each input, and the archive written
// into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "extract/extractor.h"

namespace qymorvint {

// The process's scratch directory, made at the first call and removed with
// all it holds when the process ends.
const std::string& scratch_directory();

// Empties the scratch directory.
void clear_scratch();

// scratch/name, holding the bytes; aborts when it cannot be written.
std::string write_scratch_file(const std::string& name, const uint8_t* data,
                               size_t size);

// The file's bytes; aborts when it cannot be read.
std::string read_whole_file(const std::string& path);

// The number of entries the header announces, or -1 when the extractor
// would refuse the header.
int64_t announced_entries(const uint8_t* data, size_t size);

// The regular files in a directory; 0 when there is no such directory.
size_t count_files(const std::string& directory);

// True when the two directories hold files of the same names and bytes.
bool same_files(const std::string& a, const std::string& b);

// Extracts the archive into scratch/ahead, with the third thread decoding
// ahead however small the archive, then into scratch/in-order on one
// thread; aborts unless both give the same status and the same files.
ArchiveOutcome extract_both_ways(const std::string& archive,
                                 ExtractOptions options);

}  // namespace qymorvint
