// What platform_common.cpp needs from each platform's own file: a few
// primitives and system error numbers, and the table of temporary files
// that the interrupt clean-up reads. Included only inside src/platform/.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qymorvint {

// Whether a file's name ends in .pac, in any case; and whether a folder's
// name marks it as earlier output, "#<archive name>#" (platform_common.cpp).
bool is_archive_name(const std::string& name);
bool is_earlier_output(const std::string& name);
// name inside directory, a relative path; name alone for "".
std::string joined(const std::string& directory, const std::string& name);

// Windows alone (platform_win32.cpp): UTF-8 and UTF-16 both ways, and a
// path as the W functions take it, absolute in the \\?\ form.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
std::wstring system_path(const std::string& path);

// The characters that separate a path's parts: '/' alone, or also '\\'.
extern const char PATH_SEPARATORS[];

// The error reported when a file ends before the bytes asked for (it shrank
// meanwhile), and when a path made as a directory is something else.
extern const int SYSTEM_FILE_SHRANK;
extern const int SYSTEM_NOT_A_DIRECTORY;

// Fills data with size random bytes from the system; false when it has
// none to give.
bool random_bytes(void* data, size_t size);

// Reads up to size bytes at offset, whatever the file's position, retrying
// an interrupted read; *got is 0 at the end of the file. CAUSE_READ with
// the system's error when the read fails.
Status read_at(intptr_t file, uint64_t offset, void* data, size_t size,
               size_t* got);

// The platform's handle of a stream opened by open_input_file.
intptr_t stream_file(FILE* stream);

// Makes one directory, for the user alone with private_only. True when it
// was made; false with *error 0 when something is already under the name,
// else with the system's error.
bool make_directory(const std::string& path, int* error,
                    bool private_only = false);

// Opens the directory at path; with follow_link false, a symbolic link
// there is CAUSE_NOT_A_DIRECTORY, as is anything else that is no directory.
Status open_directory(const std::string& path, bool follow_link,
                      OutputDirectory* directory);

// The temporary files in progress, for the interrupt clean-up: a slot is
// claimed before its file is created and freed once the file is gone or
// published. Its directory is set once its name is whole, so the clean-up
// never misses a file (it may try a name that is already gone, which is
// harmless). Lock-free, so that a signal handler may read it.
constexpr size_t TEMP_NAME_SIZE = 32;  // ".qyMorvint-" 16 hex ".tmp" and 0

struct CleanupSlot {
  std::atomic<bool> claimed{false};
  std::atomic<const OutputDirectory*> directory{nullptr};
  char name[TEMP_NAME_SIZE];
};

// A free slot, now claimed; -1 when all TEMP_FILE_LIMIT are taken.
int claim_cleanup_slot();
// Gives the claimed slot a new random name in directory. False when the
// system has no random bytes to give.
bool name_cleanup_slot(int slot, const OutputDirectory& directory);
const char* cleanup_name(int slot);
void release_cleanup_slot(int slot);
// Calls remove for every slot that holds a name. Safe in a signal handler
// when remove is.
void remove_cleanup_files(void (*remove)(const OutputDirectory& directory,
                                         const char* name));

// Reads size bytes at offset, all of them or fails.
Status read_whole(intptr_t file, uint64_t offset, void* data, size_t size);

}  // namespace qymorvint
