// What differs between Linux and Windows: arguments, paths, files written
// safely, interrupts and the console. One implementation per platform
// (platform_posix.cpp, platform_win32.cpp). Text inside the program is UTF-8;
// the Windows implementation converts at this edge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "owners.h"
#include "qymorvint/status.h"

namespace qymorvint {

// The separator the program puts between a directory and a name.
extern const char PATH_SEPARATOR;

// Sets up the process for a run: standard output line-buffered, interrupts
// cleaned up (install_interrupt_cleanup), a write over the file size limit
// failing instead of killing the process.
void prepare_process();

// How many files the process may hold open at once (raised as far as the
// system lets a process raise it, at most 65536).
size_t open_file_limit();

// The command line's arguments after the program's name, in UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

// Offset of the base name in path: the byte after its last separator, or 0.
size_t base_name_offset(const std::string& path);

// The system's text for an error code (errno, or GetLastError on Windows).
std::string system_error_text(int error);

// Opens a file for reading in binary mode. A directory does not open
// (CAUSE_OPEN, as every failure here but memory running out,
// CAUSE_NO_MEMORY).
Status open_input_file(const std::string& path, File* file);

// Reads size bytes at offset of a file opened by open_input_file, fewer
// only at its end, whatever the stream's position, so that threads can
// share the file. CAUSE_READ when the read fails.
Status read_input_at(FILE* file, uint64_t offset, void* data, size_t size,
                     size_t* got);

// The size of a file opened by open_input_file, or 0 when unknown.
uint64_t input_file_size(FILE* file);

// What changes when a file is written, replaced or moved: an index made of
// an archive is used only while the archive's identity is the same.
struct FileIdentity {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // modification time, ns since 1970
  // The time of the file's last change of any kind (st_ctime, Windows'
  // ChangeTime): set by the system, never by a user, so that an archive
  // rewritten in place with its size and modification time put back
  // still differs.
  int64_t changed_ns = 0;
  uint64_t file_id = 0;  // inode number, file index
  uint64_t device = 0;   // device number, volume serial number
  bool operator==(const FileIdentity&) const = default;
};

// The identity of a file opened by open_input_file (CAUSE_READ).
Status file_identity(FILE* file, FileIdentity* identity);

// The absolute form of path, without "." or ".." and with links resolved
// where the system can; CAUSE_OPEN when it cannot be had.
Status absolute_path(const std::string& path, std::string* absolute);

// The system's folder for temporary files: $TMPDIR when that is an
// absolute path, else /tmp; on Windows GetTempPath's.
std::string temp_directory();

// The folder for the program's cache: $XDG_CACHE_HOME/qymorvint when that
// is an absolute path, else $HOME/.cache/qymorvint; on Windows
// %LOCALAPPDATA%\qymorvint. Empty when there is none.
std::string user_cache_directory();

bool is_directory(const std::string& path);

// The names in the directory, without "." and "..". CAUSE_READ when it
// cannot be read.
Status list_directory(const std::string& path, std::vector<std::string>* names);

// True when both paths name one existing file (through links or other
// spellings too).
bool same_file(const std::string& a, const std::string& b);

// True when path names a regular file, through links.
bool is_regular_file(const std::string& path);

// Creates the directory and any missing parents; an existing directory is
// fine. CAUSE_MAKE_DIRECTORY otherwise. With private_only, what it creates
// is for the user alone (mode 0700; on Windows the folder's inherited
// access, which under the user's profile is the user's alone).
Status make_directories(const std::string& path, bool private_only = false);

// A directory the program writes into, held open so that every name inside
// it is resolved in that very directory, whatever is renamed meanwhile.
struct OutputDirectory {
  std::string path;      // as the user spelled it, for messages
  intptr_t handle = -1;  // a descriptor or handle of the platform's
  bool created = false;  // made by open_output_directory: it was empty
  OutputDirectory() = default;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  ~OutputDirectory();
};

// Opens the directory, creating it when missing (its parent must exist).
// Anything else under the name, a symbolic link to a directory included, is
// CAUSE_NOT_A_DIRECTORY; any other failure CAUSE_MAKE_DIRECTORY.
Status open_output_directory(const std::string& path,
                             OutputDirectory* directory);

// The directory that holds path (the current one for a bare name), opened
// as an output directory without creating it.
Status open_parent_directory(const std::string& path,
                             OutputDirectory* directory);

// Opens the directory without creating it; a link there is refused as
// open_output_directory refuses it.
Status open_existing_directory(const std::string& path,
                               OutputDirectory* directory);

// Opens the folder relative (components separated by '/', each one
// checked already) inside parent, creating what is missing (mode 0777 and
// the umask), one component at a time and never through a symbolic link or
// other reparse point: anything but a real folder under a component is
// CAUSE_NOT_A_DIRECTORY, any other failure CAUSE_MAKE_DIRECTORY, with the
// path up to that component. directory->path is parent's path, a
// separator and relative; directory->created tells whether its last
// component was made here.
Status open_output_subdirectory(const OutputDirectory& parent,
                                const std::string& relative,
                                OutputDirectory* directory);

// A file being written in an output directory under a temporary name that
// nobody can guess: created exclusively, never through a link, a FIFO or a
// device, and removed when dropped unpublished or on an interrupt. The
// names are ".qyMorvint-<16 hex digits>.tmp". At most TEMP_FILE_LIMIT are
// in progress at once.
// The limit is the deepest the decoding ahead goes (AHEAD_MOST, 4096
// entries waiting in their files, pac/scan.cpp) with room beside it for
// the entry in order, the packer's output and an index being written.
constexpr size_t TEMP_FILE_LIMIT = 4160;
struct TempFile {
  intptr_t handle = -1;
  int slot = -1;  // its place in the table the interrupt clean-up reads
  const OutputDirectory* directory = nullptr;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();  // discards a file that was not published
};

// Failures here are CAUSE_WRITE, but for reading (CAUSE_READ).
Status create_temp_file(const OutputDirectory& directory, TempFile* file);
// For tests: temporary files get random names even where the file system
// could keep them unnamed until they are whole.
void use_named_temp_files();
// Writes all of data.
Status write_temp_file(TempFile* file, const void* data, size_t size);
// Reads size bytes at offset of what was written; fails when they are not
// all there.
Status read_temp_file(TempFile* file, uint64_t offset, void* data, size_t size);
// Empties the file, for an entry that is decoded again from its start.
Status truncate_temp_file(TempFile* file);
// Closes the file and puts it under name (a name inside its directory),
// replacing whatever is there: a symbolic link there is replaced, never
// followed. The file under name is whole, or absent, at every moment.
// With replace false, a name that is taken already (by anything) is left
// as it is and the file discarded: CAUSE_NAME_TAKEN.
Status publish_temp_file(TempFile* file, const std::string& name,
                         bool replace = true);
// Closes and removes the file.
void discard_temp_file(TempFile* file);

// The regular file under name in the directory, opened for reading so that
// a run over the same archive can leave an entry that is already there
// untouched. Anything else under the name (a link, a FIFO, a device) is
// never opened: the result is then -1, as when there is nothing.
intptr_t open_existing_file(const OutputDirectory& directory,
                            const std::string& name, uint64_t* size);
// Reads size bytes at offset; CAUSE_READ when they are not all there.
Status read_existing_file(intptr_t file, uint64_t offset, void* data,
                          size_t size);
void close_existing_file(intptr_t file);

// A regular file inside an output directory, as listed for a cache's
// bound.
struct StoredFile {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // modification time, ns since 1970
};
// The regular file under name in the directory, never through a link:
// false for anything else under the name, or nothing.
bool stored_file(const OutputDirectory& directory, const std::string& name,
                 StoredFile* file);
// Sets the modification time of the regular file under name to now, never
// through a link; false when it cannot be set.
bool touch_file(const OutputDirectory& directory, const std::string& name);
// Removes the file under name, a link itself and never what it points to;
// a directory stays. False when nothing was removed.
bool remove_file(const OutputDirectory& directory, const std::string& name);

// True when stream is a terminal (a console on Windows).
bool is_terminal(FILE* stream);

// Writes UTF-8 text to standard output or standard error: as it is on
// Linux; on Windows as UTF-16 to a console, else as code page 932 with CR LF.
void write_console(FILE* stream, const char* text, size_t size);

// Reads one line of any length, without its line feed, as UTF-8. False at
// the end of input with nothing read.
bool read_input_line(FILE* input, std::string* line);

// Waits until the user presses Enter.
void wait_for_enter();

// What decides whether the console window closes with the program.
struct ConsoleFacts {
  bool input_is_console = false;   // standard input
  bool output_is_console = false;  // standard output
  // The processes attached to the console, this one included; 0 where
  // the system has no console windows.
  unsigned processes = 0;
};

// The facts of this process (platform_*.cpp).
ConsoleFacts console_facts();

// True when the console window belongs to this process alone (the program
// was started by a double click, or archives were dropped on its icon), so
// that it closes with the program and the user must be given time to read
// it: never when another program shares the console (a command prompt, a
// batch file) or input or output is not the console (a pipe, a file).
bool console_is_programs_own(const ConsoleFacts& facts);
inline bool console_closes_with_program() {
  return console_is_programs_own(console_facts());
}

// Renames from to to, both names inside the directory, replacing a file
// under to (CAUSE_WRITE, path from).
Status rename_in_directory(const OutputDirectory& directory,
                           const std::string& from, const std::string& to);

// True when anything at all is under name in the directory: a file, a
// folder, a link (dangling or not), a FIFO.
bool name_taken(const OutputDirectory& directory, const std::string& name);

// Writes bytes to standard output as they are, with no conversion of text
// or line ends (CAUSE_WRITE).
Status write_output(const void* data, size_t size);

// SHA-256, fed in pieces: nettle's on Linux, the system's BCrypt on
// Windows (sha256_posix.cpp, sha256_win32.cpp).
constexpr size_t SHA256_SIZE = 32;
struct Sha256 {
  alignas(16) unsigned char state[128];  // the platform's hashing state
  bool started = false;
  int error = 0;  // the first failure while adding, 0 when none
  Sha256() = default;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
};

// Starts a hash (again, when it was started). The system fails to hash
// only for want of resources: CAUSE_NO_MEMORY, with its error.
Status start_sha256(Sha256* hash);
// Adds bytes to a started hash. A failure is kept for finish_sha256.
void add_to_sha256(Sha256* hash, const void* data, size_t size);
// The hash of all the bytes added since the start, into digest; fails as
// start_sha256 does when adding or finishing failed. The hash must be
// started again before further use.
Status finish_sha256(Sha256* hash, unsigned char digest[SHA256_SIZE]);

// Bytes as lowercase hexadecimal, two digits each.
std::string hex_text(const unsigned char* bytes, size_t size);

// Bytes in base64 with padding (RFC 4648): nettle's on Linux, the
// system's CryptBinaryToStringA on Windows (base64_*.cpp).
std::string base64_text(const unsigned char* bytes, size_t size);

// An archive found under a folder named on the command line.
struct FoundArchive {
  std::string path;       // the folder, a separator, the path under it
  std::string directory;  // the folders between them ("" for none), so that
                          // -o DIR can mirror them: "bgm" for bgm/a.pac
};

// Every regular file under folder, at any depth, whose name ends in .pac
// in any case, sorted by the bytes of their paths. Folders whose name
// begins and ends with # (earlier output) are skipped, and no symbolic
// link or other reparse point under folder is followed, to a file or to a
// folder (folder itself may be one). CAUSE_READ, with its path, when
// folder or a folder under it cannot be read; a folder removed or
// replaced meanwhile is passed over.
Status find_archives(const std::string& folder,
                     std::vector<FoundArchive>* archives);

// Chooses the language of the program's texts from the user's settings and
// finds its catalog: on Linux gettext's .mo files, looked for first in the
// folder locale/ beside the executable (a build folder) and then in
// installed_dir, relative to the executable's folder (../share/locale); on
// Windows the catalogs built into the program. Without a
// catalog for the language the texts stay the built-in English ones.
void start_translation(const char* domain, const char* installed_dir);

// The text in the chosen language, or text itself when the catalog has no
// translation of it. Call start_translation first.
const char* translate_text(const char* text);

}  // namespace qymorvint
