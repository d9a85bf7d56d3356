// The POSIX edge. What only some systems have (Linux's unnamed files and
// getrandom, getentropy, arc4random_buf) is used where the build found it
// (platform_config.h), with the POSIX way beside it.
#include <dirent.h>
#include <fcntl.h>
#include <libintl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform_internal.h"
#include "platform_config.h"

#if HAVE_SYS_RANDOM_H
#include <sys/random.h>
#endif

namespace qymorvint {

const char PATH_SEPARATOR = '/';
const char PATH_SEPARATORS[] = "/";
const int SYSTEM_FILE_SHRANK = EIO;
const int SYSTEM_NOT_A_DIRECTORY = ENOTDIR;

namespace {

int fd_of(const OutputDirectory& directory) {
  return static_cast<int>(directory.handle);
}

void remove_temp_file(const OutputDirectory& directory, const char* name) {
  unlinkat(fd_of(directory), name, 0);
}

void remove_temp_files_and_die(int signal) {
  remove_cleanup_files(remove_temp_file);
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered when the handler returns
}

// Reads all of size bytes from /dev/urandom, where the system has no call
// that gives random bytes; by plain reads, which any device allows.
bool read_urandom(void* data, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  close(fd);
  return size == 0;
}

// The text of strerror_r, whichever kind the C library has: the XSI one
// fills the buffer and returns 0, the GNU one returns the text.
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_text(const char* result, const char*) {
  return result;
}

}  // namespace

bool random_bytes(void* data, size_t size) {
#if HAVE_GETRANDOM
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ENOSYS) return read_urandom(bytes, size);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
#elif HAVE_GETENTROPY
  // At most 256 bytes at a time; never short.
  if (size <= 256 && getentropy(data, size) == 0) return true;
  return read_urandom(data, size);
#elif HAVE_ARC4RANDOM_BUF
  arc4random_buf(data, size);
  return true;
#else
  return read_urandom(data, size);
#endif
}

Status read_at(intptr_t file, uint64_t offset, void* data, size_t size,
               size_t* got) {
  ssize_t read;
  do {
    read =
        pread(static_cast<int>(file), data, size, static_cast<off_t>(offset));
  } while (read < 0 && errno == EINTR);
  if (read < 0) return failure(CAUSE_READ, std::string(), errno);
  *got = static_cast<size_t>(read);
  return Status();
}

intptr_t stream_file(FILE* stream) { return fileno(stream); }

bool make_directory(const std::string& path, int* error, bool private_only) {
  if (mkdir(path.c_str(), private_only ? 0700 : 0777) == 0) return true;
  *error = errno == EEXIST ? 0 : errno;
  return false;
}

Status open_directory(const std::string& path, bool follow_link,
                      OutputDirectory* directory) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                  (follow_link ? 0 : O_NOFOLLOW));
  // Something else under the name needs no reason beside its message.
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP))
    return failure(CAUSE_NOT_A_DIRECTORY, path);
  if (fd < 0) return failure(CAUSE_MAKE_DIRECTORY, path, errno);
  directory->path = path;
  directory->handle = fd;
  return Status();
}

// Each component is made and then opened relative to the folder above it,
// held open, so no component is ever looked up through a link, whatever is
// renamed meanwhile. A failed mkdirat is no failure yet: the folder may be
// there already, or be there for a user who may not make it.
Status open_output_subdirectory(const OutputDirectory& parent,
                                const std::string& relative,
                                OutputDirectory* directory) {
  OutputDirectory step;  // the folder reached so far, when not parent
  std::string path = parent.path;
  bool created = false;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    path = joined(path, name);
    int at = step.handle >= 0 ? fd_of(step) : fd_of(parent);
    created = mkdirat(at, name.c_str(), 0777) == 0;
    int made = created || errno == EEXIST ? 0 : errno;
    int fd = openat(at, name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      // Systems differ in the error for a link under O_NOFOLLOW: what is
      // there tells instead.
      struct stat status;
      if (fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(status.st_mode)) {
        return failure(CAUSE_NOT_A_DIRECTORY, path);
      }
      return failure(CAUSE_MAKE_DIRECTORY, path,
                     error == ENOENT && made != 0 ? made : error);
    }
    if (step.handle >= 0) close(fd_of(step));
    step.handle = fd;
  }
  if (directory->handle >= 0) close(fd_of(*directory));
  directory->path = path;
  directory->handle = step.handle;
  directory->created = created;
  step.handle = -1;
  return Status();
}

void prepare_process() {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = remove_temp_files_and_die;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    sigaction(signal, &action, nullptr);
  }
}

size_t open_file_limit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t wanted = limit.rlim_max < 65536 ? limit.rlim_max : 65536;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<size_t>(limit.rlim_cur);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

size_t base_name_offset(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string system_error_text(int error) {
  char text[256];
  return error_text(strerror_r(error, text, sizeof(text)), text);
}

Status open_input_file(const std::string& path, File* file) {
  // Non-blocking, so that a FIFO under the name cannot hold the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    int error = errno;
    if (fd >= 0) close(fd);
    return failure(CAUSE_OPEN, path, error);
  }
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return failure(CAUSE_OPEN, path, EISDIR);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->reset(fdopen(fd, "rb"));
  if (!*file) {
    int error = errno;
    close(fd);
    // The stream's buffer is memory running out, not a fault of the file.
    return failure(error == ENOMEM ? CAUSE_NO_MEMORY : CAUSE_OPEN, path, error);
  }
  return Status();
}

uint64_t input_file_size(FILE* file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<uint64_t>(status.st_size);
}

namespace {

int64_t nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

Status file_identity(FILE* file, FileIdentity* identity) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0)
    return failure(CAUSE_READ, std::string(), errno);
  identity->size = static_cast<uint64_t>(status.st_size);
  identity->modified_ns = nanoseconds(status.st_mtim);
  identity->changed_ns = nanoseconds(status.st_ctim);
  identity->file_id = static_cast<uint64_t>(status.st_ino);
  identity->device = static_cast<uint64_t>(status.st_dev);
  return Status();
}

Status absolute_path(const std::string& path, std::string* absolute) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return failure(CAUSE_OPEN, path, errno);
  *absolute = resolved;
  std::free(resolved);
  return Status();
}

// A relative HOME is no home either: the cache would follow the working
// directory about.
std::string temp_directory() {
  const char* folder = std::getenv("TMPDIR");
  return folder && folder[0] == '/' ? folder : "/tmp";
}

std::string user_cache_directory() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::string(cache) + "/qymorvint";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/qymorvint";
  return std::string();
}

bool is_regular_file(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Status list_directory(const std::string& path,
                      std::vector<std::string>* names) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return failure(CAUSE_READ, path, errno);
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  int error = errno;
  closedir(dir);
  return error == 0 ? Status() : failure(CAUSE_READ, path, error);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

OutputDirectory::~OutputDirectory() {
  if (handle >= 0) close(static_cast<int>(handle));
}

namespace {

// Where the file system has O_TMPFILE, a temporary file has no name at all
// until it is linked in whole, so nothing is left behind whatever ends the
// run; elsewhere it gets a random name. Cleared by whichever thread finds
// it refused; read by all.
std::atomic<bool> g_unnamed_files{HAVE_O_TMPFILE};

#if HAVE_O_TMPFILE
bool create_unnamed_file(const OutputDirectory& directory, TempFile* file) {
  static const bool PROC = access("/proc/self/fd", X_OK) == 0;
  if (!g_unnamed_files.load(std::memory_order_relaxed)) return false;
  int fd =
      openat(fd_of(directory), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 || !PROC) {
    if (fd >= 0) close(fd);
    if (fd >= 0 || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      g_unnamed_files = false;
    return false;
  }
  file->handle = fd;
  file->slot = -1;
  file->directory = &directory;
  return true;
}
#else
bool create_unnamed_file(const OutputDirectory&, TempFile*) { return false; }
#endif

Status create_named_file(const OutputDirectory& directory, TempFile* file) {
  int slot = claim_cleanup_slot();
  if (slot < 0) return failure(CAUSE_WRITE, directory.path, EMFILE);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!name_cleanup_slot(slot, directory)) break;
    int fd = openat(fd_of(directory), cleanup_name(slot),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file->handle = fd;
      file->slot = slot;
      file->directory = &directory;
      return Status();
    }
    if (errno != EEXIST) break;
  }
  int error = errno;
  release_cleanup_slot(slot);
  return failure(CAUSE_WRITE, directory.path, error);
}

#if HAVE_O_TMPFILE
// Links the unnamed file in under name. A name that is taken is removed
// first (a link there goes, its target stays); linkat never replaces.
// Whether linkat may link a descriptor itself (AT_EMPTY_PATH), which needs
// a capability most users lack: then the link goes through /proc.
// Cleared by whichever thread finds it refused; read by all.
#if HAVE_AT_EMPTY_PATH
std::atomic<bool> g_link_descriptors{true};
#endif

bool link_descriptor(int fd, int directory, const char* name) {
#if HAVE_AT_EMPTY_PATH
  if (g_link_descriptors.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
    g_link_descriptors = false;
  }
#endif
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW) ==
         0;
}

Status link_unnamed_file(TempFile* file, const std::string& name,
                         bool replace) {
  int directory = fd_of(*file->directory);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (link_descriptor(static_cast<int>(file->handle), directory,
                        name.c_str())) {
      return Status();
    }
    if (errno != EEXIST) break;
    if (!replace) return failure(CAUSE_NAME_TAKEN, name);
    // Another run may put a file there in between: try again.
    if (unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) break;
  }
  return failure(CAUSE_WRITE, name, errno);
}
#else
Status link_unnamed_file(TempFile*, const std::string& name, bool) {
  return failure(CAUSE_WRITE, name, EINVAL);  // there are no unnamed files
}
#endif

}  // namespace

Status create_temp_file(const OutputDirectory& directory, TempFile* file) {
  if (create_unnamed_file(directory, file)) return Status();
  return create_named_file(directory, file);
}

void use_named_temp_files() { g_unnamed_files = false; }

Status write_temp_file(TempFile* file, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(static_cast<int>(file->handle), bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      return failure(CAUSE_WRITE, std::string(), written < 0 ? errno : ENOSPC);
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return Status();
}

Status truncate_temp_file(TempFile* file) {
  int fd = static_cast<int>(file->handle);
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
    return failure(CAUSE_WRITE, std::string(), errno);
  return Status();
}

Status publish_temp_file(TempFile* file, const std::string& name,
                         bool replace) {
  int fd = static_cast<int>(file->handle);
  if (file->slot < 0) {
    Status linked = link_unnamed_file(file, name, replace);
    file->handle = -1;
    if (close(fd) != 0 && linked.ok()) {
      linked = failure(CAUSE_WRITE, name, errno);
      unlinkat(fd_of(*file->directory), name.c_str(), 0);
    }
    return linked;
  }
  int directory = fd_of(*file->directory);
  const char* temp_name = cleanup_name(file->slot);
  file->handle = -1;
  if (close(fd) != 0) {
    Status closed = failure(CAUSE_WRITE, name, errno);
    discard_temp_file(file);
    return closed;
  }
  if (!replace) {
    // A link never replaces: the name is taken or the file is there whole.
    if (linkat(directory, temp_name, directory, name.c_str(), 0) != 0) {
      Status linked = errno == EEXIST ? failure(CAUSE_NAME_TAKEN, name)
                                      : failure(CAUSE_WRITE, name, errno);
      discard_temp_file(file);
      return linked;
    }
    discard_temp_file(file);
    return Status();
  }
  // Removing the old file first spares a rename over it, after which ext4
  // writes the new file's data out at once (its auto_da_alloc).
  unlinkat(directory, name.c_str(), 0);
  if (renameat(directory, temp_name, directory, name.c_str()) != 0) {
    Status renamed = failure(CAUSE_WRITE, name, errno);
    discard_temp_file(file);
    return renamed;
  }
  release_cleanup_slot(file->slot);
  file->slot = -1;
  return Status();
}

void discard_temp_file(TempFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
  if (file->slot >= 0) {
    unlinkat(fd_of(*file->directory), cleanup_name(file->slot), 0);
    release_cleanup_slot(file->slot);
    file->slot = -1;
  }
}

intptr_t open_existing_file(const OutputDirectory& directory,
                            const std::string& name, uint64_t* size) {
  // Never through a link; a FIFO opens at once without a writer, and is
  // then refused with anything else that is no regular file.
  int fd = openat(fd_of(directory), name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(status.st_size);
  return fd;
}

void close_existing_file(intptr_t file) {
  if (file >= 0) close(static_cast<int>(file));
}

bool stored_file(const OutputDirectory& directory, const std::string& name,
                 StoredFile* file) {
  struct stat status;
  if (fstatat(fd_of(directory), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      !S_ISREG(status.st_mode)) {
    return false;
  }
  file->size = static_cast<uint64_t>(status.st_size);
  file->modified_ns = nanoseconds(status.st_mtim);
  return true;
}

bool touch_file(const OutputDirectory& directory, const std::string& name) {
  // Opened first so that only a regular file is touched: utimensat would
  // set a link's own times.
  uint64_t size = 0;
  intptr_t file = open_existing_file(directory, name, &size);
  if (file < 0) return false;
  bool touched = futimens(static_cast<int>(file), nullptr) == 0;
  close_existing_file(file);
  return touched;
}

bool remove_file(const OutputDirectory& directory, const std::string& name) {
  return unlinkat(fd_of(directory), name.c_str(), 0) == 0;
}

bool is_terminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void write_console(FILE* stream, const char* text, size_t size) {
  std::fwrite(text, 1, size, stream);
}

bool read_input_line(FILE* input, std::string* line) {
  line->clear();
  char chunk[256];
  while (std::fgets(chunk, sizeof(chunk), input)) {
    line->append(chunk);
    if (line->back() == '\n') {
      line->pop_back();
      return true;
    }
  }
  return !line->empty();
}

void wait_for_enter() {
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') {
  }
}

ConsoleFacts console_facts() {
  ConsoleFacts facts;
  facts.input_is_console = is_terminal(stdin);
  facts.output_is_console = is_terminal(stdout);
  return facts;  // no console windows: processes stays 0
}

Status rename_in_directory(const OutputDirectory& directory,
                           const std::string& from, const std::string& to) {
  if (renameat(fd_of(directory), from.c_str(), fd_of(directory), to.c_str()) !=
      0) {
    return failure(CAUSE_WRITE, from, errno);
  }
  return Status();
}

bool name_taken(const OutputDirectory& directory, const std::string& name) {
  struct stat status;
  return fstatat(fd_of(directory), name.c_str(), &status,
                 AT_SYMLINK_NOFOLLOW) == 0;
}

Status write_output(const void* data, size_t size) {
  std::fflush(stdout);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failure(CAUSE_WRITE, "-", errno);
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return Status();
}

namespace {

const char* g_text_domain = nullptr;

uint32_t catalog_word(const std::string& bytes, size_t at, bool swapped) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[at + i]);
    word |= static_cast<uint32_t>(byte) << (swapped ? 24 - 8 * i : 8 * i);
  }
  return word;
}

// Whether the file at path is a whole catalog, every string inside it: the
// C library maps a catalog and trusts its offsets, so one cut short would
// have it read past its end. A catalog that is not there is no danger.
bool is_whole_catalog(const std::string& path) {
  File file;
  if (!open_input_file(path, &file).ok()) return true;
  std::string bytes;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
    bytes.append(chunk, got);
    if (bytes.size() > (64u << 20)) return false;
  }
  if (bytes.size() < 28) return false;
  uint32_t magic = catalog_word(bytes, 0, false);
  bool swapped = magic == 0xde120495;
  if (!swapped && magic != 0x950412de) return false;
  uint64_t size = bytes.size();
  uint64_t count = catalog_word(bytes, 8, swapped);
  for (size_t table_at : {12, 16}) {
    uint64_t table = catalog_word(bytes, table_at, swapped);
    if (table > size || (size - table) / 8 < count) return false;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t length = catalog_word(bytes, table + 8 * i, swapped);
      uint64_t offset = catalog_word(bytes, table + 8 * i + 4, swapped);
      if (offset > size || length >= size - offset) return false;  // and NUL
    }
  }
  return true;
}

// The names gettext tries for a language or locale name, as it shortens
// it: ja_JP.UTF-8@x, ja_JP.UTF-8, ja_JP.utf8, ja_JP, ja.
std::vector<std::string> language_variants(std::string name) {
  std::vector<std::string> variants = {name};
  name = name.substr(0, name.find('@'));
  variants.push_back(name);
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    std::string codeset;
    for (char c : name.substr(dot + 1)) {
      if (std::isalnum(static_cast<unsigned char>(c)))
        codeset +=
            static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    variants.push_back(name.substr(0, dot + 1) + codeset);
    name = name.substr(0, dot);
    variants.push_back(name);
  }
  variants.push_back(name.substr(0, name.find('_')));
  return variants;
}

// Whether every catalog of domain in directory that gettext may load for
// the languages asked for is whole.
bool catalogs_are_whole(const std::string& directory, const char* domain,
                        const char* locale) {
  std::vector<std::string> names;
  const char* language = std::getenv("LANGUAGE");
  for (std::string list = language ? language : ""; !list.empty();) {
    size_t colon = list.find(':');
    names.push_back(list.substr(0, colon));
    list = colon == std::string::npos ? "" : list.substr(colon + 1);
  }
  names.push_back(locale);
  for (const std::string& name : names) {
    for (const std::string& variant : language_variants(name)) {
      if (variant.empty()) continue;
      std::string path =
          directory + "/" + variant + "/LC_MESSAGES/" + domain + ".mo";
      if (!is_whole_catalog(path)) return false;
    }
  }
  return true;
}

}  // namespace

// gettext's own choice: LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, with
// LANGUAGE ignored under the C and POSIX locales. A locale that is not
// generated on this system still chooses its language: glibc only looks at
// LANGUAGE when the message locale is set, so C.UTF-8 stands in for it.
void start_translation(const char* domain, const char* installed_dir) {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (!locale || std::strcmp(locale, "C") == 0 ||
      std::strcmp(locale, "POSIX") == 0) {
    return;
  }
  if (!std::setlocale(LC_MESSAGES, "")) {
    if (!std::setlocale(LC_MESSAGES, "C.UTF-8")) return;
    const char* language = std::getenv("LANGUAGE");
    if (!language || !*language) setenv("LANGUAGE", locale, 1);
  }
#if HAVE_PROC_SELF_EXE
  char self[4096];
  ssize_t size = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (size > 0) {
    std::string folder(self, size);
    folder.resize(base_name_offset(folder));
    std::string directory = folder + "locale";
    if (!is_directory(directory)) directory = folder + installed_dir;
    bindtextdomain(domain, directory.c_str());
  }
#else
  // A program that cannot find itself takes the build folder's catalogs
  // when they are there, else gettext's own folder, the system's
  // share/locale.
  (void)installed_dir;
  if (is_directory(BUILD_LOCALE_DIR)) bindtextdomain(domain, BUILD_LOCALE_DIR);
#endif
  // A damaged catalog leaves the built-in texts, as no catalog does.
  const char* directory = bindtextdomain(domain, nullptr);
  if (!directory || !catalogs_are_whole(directory, domain, locale)) return;
  bind_textdomain_codeset(domain, "UTF-8");
  // The system's reasons (strerror) come from the C library's own
  // catalog, in the language chosen: as UTF-8 too, whatever LC_CTYPE is.
  bind_textdomain_codeset("libc", "UTF-8");
  g_text_domain = domain;
}

const char* translate_text(const char* text) {
  return g_text_domain ? dgettext(g_text_domain, text) : text;
}

}  // namespace qymorvint
