#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/platform.h"

const char PATH_SEPARATOR = '/';

namespace {

// The temporary files in progress, for the interrupt handler: a slot is
// claimed before its file is created and freed once the file is gone or
// published, so the handler never misses a file (it may try a name that
// is already gone, which is harmless).
constexpr int CLEANUP_SLOTS = TEMP_FILE_LIMIT;
constexpr size_t TEMP_NAME_SIZE = 32;  // ".qyMorvint-" 16 hex ".tmp" and 0

// Each slot is claimed (compare-exchange) and freed by the one thread
// making its file, which alone writes name; the interrupt handler reads
// name only after an acquire load of directory gives a descriptor.
struct CleanupSlot {
  std::atomic<bool> claimed{false};
  std::atomic<int> directory{-1};  // set (release) once name is whole
  char name[TEMP_NAME_SIZE];
};

CleanupSlot g_cleanup[CLEANUP_SLOTS];

void remove_temp_files_and_die(int signal) {
  for (CleanupSlot& slot : g_cleanup) {
    int directory = slot.directory.load(std::memory_order_acquire);
    if (directory >= 0) unlinkat(directory, slot.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered when the handler returns
}

int claim_slot() {
  for (int i = 0; i < CLEANUP_SLOTS; ++i) {
    bool expected = false;
    if (g_cleanup[i].claimed.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

void release_slot(int slot) {
  g_cleanup[slot].directory.store(-1, std::memory_order_release);
  g_cleanup[slot].claimed.store(false, std::memory_order_release);
}

bool random_name(char* name) {
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof(bytes), 0) != sizeof(bytes)) return false;
  static const char HEX[] = "0123456789abcdef";
  std::memcpy(name, ".qyMorvint-", 11);
  for (int i = 0; i < 8; ++i) {
    name[11 + 2 * i] = HEX[bytes[i] >> 4];
    name[12 + 2 * i] = HEX[bytes[i] & 15];
  }
  std::memcpy(name + 27, ".tmp", 5);
  return true;
}

int fd_of(const OutputDirectory& directory) {
  return static_cast<int>(directory.handle);
}

Status open_directory(const std::string& path, int flags,
                      OutputDirectory* directory) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  // Something else under the name needs no reason beside its message.
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP))
    return failure(CAUSE_NOT_A_DIRECTORY, path);
  if (fd < 0) return failure(CAUSE_MAKE_DIRECTORY, path, errno);
  directory->path = path;
  directory->handle = fd;
  return Status();
}

// Reads size bytes at offset, all of them or fails.
Status read_whole(int fd, uint64_t offset, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // 0: the file shrank meanwhile.
      return failure(CAUSE_READ, std::string(), got < 0 ? errno : EIO);
    }
    bytes += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return Status();
}

}  // namespace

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
  return strerror_r(error, text, sizeof(text));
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
    return failure(CAUSE_OPEN, path, error);
  }
  return Status();
}

Status read_input_at(FILE* file, uint64_t offset, void* data, size_t size,
                     size_t* got) {
  char* bytes = static_cast<char*>(data);
  *got = 0;
  while (*got < size) {
    ssize_t read = pread(fileno(file), bytes + *got, size - *got,
                         static_cast<off_t>(offset + *got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return failure(CAUSE_READ, std::string(), errno);
    if (read == 0) break;
    *got += static_cast<size_t>(read);
  }
  return Status();
}

uint64_t input_file_size(FILE* file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<uint64_t>(status.st_size);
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

Status make_directories(const std::string& path) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return failure(CAUSE_MAKE_DIRECTORY, path, errno);
    if (end == std::string::npos) break;
  }
  if (!is_directory(path)) return failure(CAUSE_MAKE_DIRECTORY, path, ENOTDIR);
  return Status();
}

OutputDirectory::~OutputDirectory() {
  if (handle >= 0) close(static_cast<int>(handle));
}

Status open_output_directory(const std::string& path,
                             OutputDirectory* directory) {
  directory->created = mkdir(path.c_str(), 0777) == 0;
  if (!directory->created && errno != EEXIST)
    return failure(CAUSE_MAKE_DIRECTORY, path, errno);
  return open_directory(path, O_NOFOLLOW, directory);
}

Status open_parent_directory(const std::string& path,
                             OutputDirectory* directory) {
  size_t base = base_name_offset(path);
  return open_directory(base == 0 ? "." : path.substr(0, base), 0, directory);
}

TempFile::~TempFile() { discard_temp_file(this); }

namespace {

// Where the file system has O_TMPFILE, a temporary file has no name at all
// until it is linked in whole (through /proc), so nothing is left behind
// whatever ends the run; elsewhere it gets a random name.
// Cleared by whichever thread finds it refused; read by all.
std::atomic<bool> g_unnamed_files{true};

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

Status create_named_file(const OutputDirectory& directory, TempFile* file) {
  int slot = claim_slot();
  if (slot < 0) return failure(CAUSE_WRITE, directory.path, EMFILE);
  CleanupSlot& cleanup = g_cleanup[slot];
  for (int attempt = 0; attempt < 100; ++attempt) {
    cleanup.directory.store(-1, std::memory_order_release);
    if (!random_name(cleanup.name)) break;
    cleanup.directory.store(fd_of(directory), std::memory_order_release);
    int fd = openat(fd_of(directory), cleanup.name,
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
  release_slot(slot);
  return failure(CAUSE_WRITE, directory.path, error);
}

// Links the unnamed file in under name. A name that is taken is removed
// first (a link there goes, its target stays); linkat never replaces.
// Whether linkat may link a descriptor itself (AT_EMPTY_PATH), which needs
// a capability most users lack: then the link goes through /proc.
// Cleared by whichever thread finds it refused; read by all.
std::atomic<bool> g_link_descriptors{true};

bool link_descriptor(int fd, int directory, const char* name) {
  if (g_link_descriptors.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", directory, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
    g_link_descriptors = false;
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW) ==
         0;
}

Status link_unnamed_file(TempFile* file, const std::string& name) {
  int directory = fd_of(*file->directory);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (link_descriptor(static_cast<int>(file->handle), directory,
                        name.c_str())) {
      return Status();
    }
    if (errno != EEXIST) break;
    // Another run may put a file there in between: try again.
    if (unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) break;
  }
  return failure(CAUSE_WRITE, name, errno);
}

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

Status publish_temp_file(TempFile* file, const std::string& name) {
  int fd = static_cast<int>(file->handle);
  if (file->slot < 0) {
    Status linked = link_unnamed_file(file, name);
    file->handle = -1;
    if (close(fd) != 0 && linked.ok()) {
      linked = failure(CAUSE_WRITE, name, errno);
      unlinkat(fd_of(*file->directory), name.c_str(), 0);
    }
    return linked;
  }
  int directory = fd_of(*file->directory);
  const char* temp_name = g_cleanup[file->slot].name;
  file->handle = -1;
  if (close(fd) != 0) {
    Status closed = failure(CAUSE_WRITE, name, errno);
    discard_temp_file(file);
    return closed;
  }
  // Removing the old file first spares a rename over it, after which ext4
  // writes the new file's data out at once (its auto_da_alloc).
  unlinkat(directory, name.c_str(), 0);
  if (renameat(directory, temp_name, directory, name.c_str()) != 0) {
    Status renamed = failure(CAUSE_WRITE, name, errno);
    discard_temp_file(file);
    return renamed;
  }
  release_slot(file->slot);
  file->slot = -1;
  return Status();
}

void discard_temp_file(TempFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
  if (file->slot >= 0) {
    unlinkat(fd_of(*file->directory), g_cleanup[file->slot].name, 0);
    release_slot(file->slot);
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

Status read_existing_file(intptr_t file, uint64_t offset, void* data,
                          size_t size) {
  return read_whole(static_cast<int>(file), offset, data, size);
}

void close_existing_file(intptr_t file) {
  if (file >= 0) close(static_cast<int>(file));
}

Status read_temp_file(TempFile* file, uint64_t offset, void* data,
                      size_t size) {
  return read_whole(static_cast<int>(file->handle), offset, data, size);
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

bool console_closes_with_program() { return false; }
