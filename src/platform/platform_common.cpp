// What both platforms do alike, over the primitives of platform_internal.h
// that each platform's own file gives.
#include <cstring>

#include "platform/platform_internal.h"

namespace qymorvint {

namespace {

// One slot per temporary file that may be in progress, static so that a signal handler reads it
// without allocating.
CleanupSlot g_cleanup[TEMP_FILE_LIMIT];

}  // namespace

int claim_cleanup_slot() {
  for (size_t i = 0; i < TEMP_FILE_LIMIT; ++i) {
    bool expected = false;
    // The compare-exchange lets only one thread turn a free slot to claimed, so no two callers
    // share a slot.
    if (g_cleanup[i].claimed.compare_exchange_strong(expected, true))
      return static_cast<int>(i);
  }
  return -1;
}

bool name_cleanup_slot(int slot, const OutputDirectory& directory) {
  CleanupSlot& cleanup = g_cleanup[slot];
  // Cleared first so that the clean-up, seeing no directory, never reads the name while it is
  // being rewritten.
  cleanup.directory.store(nullptr, std::memory_order_release);
  unsigned char bytes[8];
  if (!random_bytes(bytes, sizeof(bytes))) return false;
  static const char HEX[] = "0123456789abcdef";
  std::memcpy(cleanup.name, ".qyMorvint-", 11);
  for (int i = 0; i < 8; ++i) {
    cleanup.name[11 + 2 * i] = HEX[bytes[i] >> 4];
    cleanup.name[12 + 2 * i] = HEX[bytes[i] & 15];
  }
  // The hex digits fill bytes 11 to 26, then ".tmp" and its terminating zero end at byte 31: all
  // 32 bytes of TEMP_NAME_SIZE.
  std::memcpy(cleanup.name + 27, ".tmp", 5);
  // Published by a release store only once the name is whole; remove_cleanup_files loads it with
  // acquire.
  cleanup.directory.store(&directory, std::memory_order_release);
  return true;
}

const char* cleanup_name(int slot) { return g_cleanup[slot].name; }

void release_cleanup_slot(int slot) {
  g_cleanup[slot].directory.store(nullptr, std::memory_order_release);
  // The directory goes before the claim, so the clean-up stops using the name before another
  // thread can claim and rename the slot.
  g_cleanup[slot].claimed.store(false, std::memory_order_release);
}

void remove_cleanup_files(void (*remove)(const OutputDirectory& directory,
                                         const char* name)) {
  for (CleanupSlot& slot : g_cleanup) {
    const OutputDirectory* directory =
        slot.directory.load(std::memory_order_acquire);
    if (directory) remove(*directory, slot.name);
  }
}

Status read_whole(intptr_t file, uint64_t offset, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    size_t got = 0;
    Status read = read_at(file, offset, bytes, size, &got);
    if (!read.ok()) return read;
    // 0: the file shrank meanwhile.
    if (got == 0) return failure(CAUSE_READ, std::string(), SYSTEM_FILE_SHRANK);
    bytes += got;
    offset += got;
    size -= got;
  }
  return Status();
}

Status read_input_at(FILE* file, uint64_t offset, void* data, size_t size,
                     size_t* got) {
  char* bytes = static_cast<char*>(data);
  *got = 0;
  while (*got < size) {
    size_t piece = 0;
    Status read = read_at(stream_file(file), offset + *got, bytes + *got,
                          size - *got, &piece);
    if (!read.ok()) return read;
    // Unlike read_whole, reaching the end is no failure: *got then tells how many bytes came,
    // possibly 0.
    if (piece == 0) break;
    *got += piece;
  }
  return Status();
}

Status read_existing_file(intptr_t file, uint64_t offset, void* data,
                          size_t size) {
  return read_whole(file, offset, data, size);
}

Status read_temp_file(TempFile* file, uint64_t offset, void* data,
                      size_t size) {
  return read_whole(file->handle, offset, data, size);
}

// Every part of the path is made in turn, each failure that leaves no
// directory kept: a part that cannot be made but is there (a drive, a
// folder the user may not write in) is no failure.
Status make_directories(const std::string& path, bool private_only) {
  int failed = 0;  // the first part that is no directory and not made
  // Searching from index 1 gives a leading separator no empty part: "/a/b" tries "/a", then, at
  // npos, the whole path.
  for (size_t end = path.find_first_of(PATH_SEPARATORS, 1);;
       end = path.find_first_of(PATH_SEPARATORS, end + 1)) {
    std::string part = path.substr(0, end);
    int error = 0;
    if (!make_directory(part, &error, private_only) && error != 0 &&
        failed == 0 && !is_directory(part)) {
      failed = error;
    }
    if (end == std::string::npos) break;
  }
  if (!is_directory(path)) {
    return failure(CAUSE_MAKE_DIRECTORY, path,
                   failed ? failed : SYSTEM_NOT_A_DIRECTORY);
  }
  return Status();
}

Status open_output_directory(const std::string& path,
                             OutputDirectory* directory) {
  int error = 0;
  // created is true only when the directory was made here; an existing name (error 0) goes on to
  // be opened, and is refused unless a real directory.
  directory->created = make_directory(path, &error);
  if (!directory->created && error != 0)
    return failure(CAUSE_MAKE_DIRECTORY, path, error);
  return open_directory(path, false, directory);
}

Status open_parent_directory(const std::string& path,
                             OutputDirectory* directory) {
  size_t base = base_name_offset(path);
  // Follows a link, unlike the other openers; "out/a.pac" has base 4 and opens "out/", while a
  // bare name opens ".".
  return open_directory(base == 0 ? "." : path.substr(0, base), true,
                        directory);
}

Status open_existing_directory(const std::string& path,
                               OutputDirectory* directory) {
  return open_directory(path, false, directory);
}

TempFile::~TempFile() { discard_temp_file(this); }

bool is_archive_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) {
    // Only the last four characters are lowered: "A.PAC" and "b.Pac" both count, "pac" does not.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return end == ".pac";
}

bool is_earlier_output(const std::string& name) {
  return name.size() >= 2 && name.front() == '#' && name.back() == '#';
}

std::string joined(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + PATH_SEPARATOR + name;
}

bool console_is_programs_own(const ConsoleFacts& facts) {
  // All three must hold; a processes count of 0, where the system has no console windows, gives
  // false.
  return facts.input_is_console && facts.output_is_console &&
         facts.processes == 1;
}

}  // namespace qymorvint
