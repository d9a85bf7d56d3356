// The Windows edge of the program: its text is UTF-8 everywhere else, and
// UTF-16 in every call made here into the system. Paths are made absolute
// and put in the \\?\ form, so that no length below the system's own limit
// of 32767 characters fails.
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstring>

#include "platform/built_in_catalogs.h"
#include "platform/platform_internal.h"

namespace qymorvint {

const char PATH_SEPARATOR = '\\';
const char PATH_SEPARATORS[] = "\\/";
const int SYSTEM_FILE_SHRANK = ERROR_HANDLE_EOF;
const int SYSTEM_NOT_A_DIRECTORY = ERROR_DIRECTORY;

namespace {

// Text for a file or a pipe is code page 932 with CR LF, as scripts that
// read the program's output have always had it.
constexpr UINT FILE_CODE_PAGE = 932;

}  // namespace

// The converters and system_path are shared with find_archives_win32.cpp
// (platform_internal.h); the forms taking a code page stay here.
std::wstring widen(const char* text, size_t size, UINT code_page = CP_UTF8) {
  if (size == 0) return std::wstring();
  int length =
      MultiByteToWideChar(code_page, 0, text, static_cast<int>(size), NULL, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(code_page, 0, text, static_cast<int>(size), wide.data(),
                      length);
  return wide;
}


// In a code page other than UTF-8, a character it lacks becomes '?', never
// a look-alike.
std::string narrow(const wchar_t* text, size_t size, UINT code_page = CP_UTF8) {
  if (size == 0) return std::string();
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* unknown = code_page == CP_UTF8 ? NULL : "?";
  int length = WideCharToMultiByte(
      code_page, flags, text, static_cast<int>(size), NULL, 0, unknown, NULL);
  std::string bytes(length, '\0');
  WideCharToMultiByte(code_page, flags, text, static_cast<int>(size),
                      bytes.data(), length, unknown, NULL);
  return bytes;
}

namespace {

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring widen(const std::string& text) {
  return widen(text.data(), text.size());
}

std::string narrow(const std::wstring& text) {
  return narrow(text.data(), text.size());
}

// The path as the W functions take it: absolute, in the \\?\ form that
// lifts the 260-character limit. A device path (\\.\) stays as it is.
std::wstring system_path(const std::string& path) {
  std::wstring wide = widen(path);
  if (wide.empty() || starts_with(wide, L"\\\\?\\") ||
      starts_with(wide, L"\\\\.\\")) {
    return wide;
  }
  DWORD size = GetFullPathNameW(wide.c_str(), 0, NULL, NULL);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), NULL);
  if (size == 0 || size >= full.size()) return wide;
  full.resize(size);
  if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\"))
    return full;
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The directory's own path, taken from its handle so that it names the
// very directory held open, ending in a backslash.
std::wstring directory_prefix(const OutputDirectory& directory) {
  HANDLE handle = handle_of(directory.handle);
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring path;
  DWORD size = GetFinalPathNameByHandleW(handle, NULL, 0, flags);
  if (size > 0) {
    path.resize(size);
    size = GetFinalPathNameByHandleW(handle, path.data(), size, flags);
    path.resize(size < path.size() ? size : 0);
  }
  if (path.empty()) path = system_path(directory.path);
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

// Creating, publishing and removing a temporary file happen under g_lock,
// which the console's interrupt handler (on a thread of its own) takes and
// keeps until the process is gone, so no file appears after it has looked.
SRWLOCK g_lock = SRWLOCK_INIT;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// The path of the temporary file name in the directory.
std::wstring temp_file_path(const OutputDirectory& directory,
                            const char* name) {
  return directory_prefix(directory) + widen(name, std::strlen(name));
}

void remove_temp_file(const OutputDirectory& directory, const char* name) {
  DeleteFileW(temp_file_path(directory, name).c_str());
}

// Ctrl-C, Ctrl-Break and closing the console window end the program as the
// signals SIGINT, SIGBREAK and SIGHUP would, with 128 plus their number;
// logging off and shutting down as SIGTERM would.
BOOL WINAPI remove_temp_files_and_exit(DWORD event) {
  UINT status;
  switch (event) {
    case CTRL_C_EVENT:
      status = 128 + 2;
      break;
    case CTRL_BREAK_EVENT:
      status = 128 + 21;
      break;
    case CTRL_CLOSE_EVENT:
      status = 128 + 1;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = 128 + 15;
      break;
    default:
      return FALSE;
  }
  AcquireSRWLockExclusive(&g_lock);  // never released
  remove_cleanup_files(remove_temp_file);
  TerminateProcess(GetCurrentProcess(), status);
  return TRUE;
}

// Removes what is under path before a file is renamed there: a symbolic
// link or junction itself, never what it points to. A directory stays.
void remove_old_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  } else if (!directory) {
    DeleteFileW(path.c_str());
  }
}

// Renames from to to, replacing what is there. Another run publishing the
// same name, or a scanner that has just opened the file, can make the
// rename fail for a moment: it is tried again for about a second.
bool move_into_place(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    remove_old_file(to);
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
      return true;
    DWORD failure = GetLastError();
    DWORD attributes = GetFileAttributesW(to.c_str());
    bool directory = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                     !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attempt == 20 || directory ||
        (failure != ERROR_ACCESS_DENIED &&
         failure != ERROR_SHARING_VIOLATION)) {
      SetLastError(failure);
      return false;
    }
    Sleep(5 * (attempt + 1));
  }
}

Status system_failure(Cause cause, const std::string& path, DWORD error) {
  return failure(cause, path, static_cast<int>(error));
}

HANDLE stream_handle(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != NULL &&
         GetConsoleMode(handle, &mode);
}

bool write_all(HANDLE handle, const char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!WriteFile(handle, bytes, piece, &written, NULL) || written == 0)
      return false;
    bytes += written;
    size -= written;
  }
  return true;
}

// A line typed at the console, without its CR LF. False when the console
// gives nothing, or a line that starts with Ctrl-Z, the console's end of
// input.
bool read_console_line(HANDLE console, std::string* line) {
  std::wstring wide;
  wchar_t chunk[256];
  DWORD got = 0;
  while (ReadConsoleW(console, chunk, 256, &got, NULL) && got > 0) {
    wide.append(chunk, got);
    if (wide.back() == L'\n') break;
  }
  if (wide.empty() || wide[0] == L'\x1A') return false;
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r'))
    wide.pop_back();
  *line = narrow(wide);
  return true;
}

}  // namespace

bool random_bytes(void* data, size_t size) {
  return BCRYPT_SUCCESS(BCryptGenRandom(NULL, static_cast<PUCHAR>(data),
                                        static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

Status read_at(intptr_t file, uint64_t offset, void* data, size_t size,
               size_t* got) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(handle_of(file), data, wanted, &read, &at)) {
    DWORD failure = GetLastError();
    if (failure != ERROR_HANDLE_EOF)
      return system_failure(CAUSE_READ, std::string(), failure);
  }
  *got = read;
  return Status();
}

intptr_t stream_file(FILE* stream) {
  return reinterpret_cast<intptr_t>(stream_handle(stream));
}

// A drive ("C:") is there already. A new folder inherits its parent's
// access, which under the user's profile is the user's alone: private_only
// needs nothing more.
bool make_directory(const std::string& path, int* error, bool) {
  if (path.size() == 2 && path[1] == ':') {
    *error = 0;
    return false;
  }
  if (CreateDirectoryW(system_path(path).c_str(), NULL)) return true;
  DWORD failure = GetLastError();
  *error = failure == ERROR_ALREADY_EXISTS ? 0 : static_cast<int>(failure);
  return false;
}

Status open_directory(const std::string& path, bool follow_link,
                      OutputDirectory* directory) {
  // Without FILE_SHARE_DELETE: nobody renames or replaces the directory
  // while it is held.
  HANDLE handle = CreateFileW(
      system_path(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS |
          (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      NULL);
  if (handle == INVALID_HANDLE_VALUE)
    return system_failure(CAUSE_MAKE_DIRECTORY, path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    Status failed = system_failure(CAUSE_MAKE_DIRECTORY, path, GetLastError());
    CloseHandle(handle);
    return failed;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Something else under the name needs no reason beside its message.
    CloseHandle(handle);
    return failure(CAUSE_NOT_A_DIRECTORY, path);
  }
  directory->path = path;
  directory->handle = reinterpret_cast<intptr_t>(handle);
  return Status();
}

// Each component is made and then opened under the folder above it, held
// open without FILE_SHARE_DELETE so that nobody renames it meanwhile; a
// link or junction under a component is opened as itself and refused. A
// failed CreateDirectoryW is no failure yet: the folder may be there
// already, or be there for a user who may not make it.
Status open_output_subdirectory(const OutputDirectory& parent,
                                const std::string& relative,
                                OutputDirectory* directory) {
  OutputDirectory step;  // the folder reached so far, when not parent
  std::string path = parent.path;
  std::wstring prefix = directory_prefix(parent);
  bool created = false;
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    path = joined(path, name);
    std::wstring full = prefix + widen(name);
    created = CreateDirectoryW(full.c_str(), NULL) != 0;
    DWORD made = created ? 0 : GetLastError();
    if (made == ERROR_ALREADY_EXISTS) made = 0;
    HANDLE handle = CreateFileW(
        full.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      bool missing =
          error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return system_failure(CAUSE_MAKE_DIRECTORY, path,
                            missing && made != 0 ? made : error);
    }
    if (step.handle != -1) CloseHandle(handle_of(step.handle));
    step.handle = reinterpret_cast<intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
      return system_failure(CAUSE_MAKE_DIRECTORY, path, GetLastError());
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return failure(CAUSE_NOT_A_DIRECTORY, path);
    }
    prefix = directory_prefix(step);
  }
  if (directory->handle != -1) CloseHandle(handle_of(directory->handle));
  directory->path = path;
  directory->handle = step.handle;
  directory->created = created;
  step.handle = -1;
  return Status();
}

void prepare_process() {
  // No "insert a disk" dialog box for an empty drive: a failure instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(remove_temp_files_and_exit, TRUE);
}

// Handles are not counted against a small limit on Windows.
size_t open_file_limit() { return 65536; }

std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i)
    args.push_back(narrow(wide[i], std::wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

size_t base_name_offset(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  // "C:name" is name in the current directory of drive C.
  char drive = static_cast<char>(path.size() >= 2 ? path[0] | 0x20 : 0);
  return drive >= 'a' && drive <= 'z' && path[1] == ':' ? 2 : 0;
}

std::string system_error_text(int error) {
  wchar_t* text = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                  FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              NULL, static_cast<DWORD>(error), 0,
                              reinterpret_cast<wchar_t*>(&text), 0, NULL);
  if (size == 0) return "error " + std::to_string(error);
  std::wstring message(text, size);
  LocalFree(text);
  // One line, without the closing period: it stands inside a frame.
  while (!message.empty() &&
         std::wcschr(L" \r\n.\u3002", message.back()) != nullptr) {
    message.pop_back();
  }
  return narrow(message);
}

Status open_input_file(const std::string& path, File* file) {
  HANDLE handle = CreateFileW(system_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (handle == INVALID_HANDLE_VALUE)
    return system_failure(CAUSE_OPEN, path, GetLastError());
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                           _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return system_failure(CAUSE_OPEN, path, ERROR_TOO_MANY_OPEN_FILES);
  }
  file->reset(_fdopen(fd, "rb"));
  if (!*file) {
    bool no_memory = errno == ENOMEM;
    _close(fd);
    // The stream's buffer is memory running out, not a fault of the file.
    if (no_memory)
      return system_failure(CAUSE_NO_MEMORY, path, ERROR_NOT_ENOUGH_MEMORY);
    return system_failure(CAUSE_OPEN, path, ERROR_TOO_MANY_OPEN_FILES);
  }
  return Status();
}

uint64_t input_file_size(FILE* file) {
  HANDLE handle = stream_handle(file);
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size))
    return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

namespace {

// FILETIME's 100 ns steps since 1601 as ns since 1970.
int64_t nanoseconds(int64_t file_time) {
  const int64_t EPOCH_1970 = 116444736000000000;  // in 100 ns steps
  return (file_time - EPOCH_1970) * 100;
}

int64_t nanoseconds(const FILETIME& time) {
  return nanoseconds(static_cast<int64_t>(
      static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime));
}

}  // namespace

Status file_identity(FILE* file, FileIdentity* identity) {
  HANDLE handle = stream_handle(file);
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                    sizeof(basic))) {
    return system_failure(CAUSE_READ, std::string(), GetLastError());
  }
  identity->size =
      static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  identity->modified_ns = nanoseconds(basic.LastWriteTime.QuadPart);
  identity->changed_ns = nanoseconds(basic.ChangeTime.QuadPart);
  identity->file_id =
      static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  identity->device = info.dwVolumeSerialNumber;
  return Status();
}

Status absolute_path(const std::string& path, std::string* absolute) {
  std::wstring wide = widen(path);
  DWORD size = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 0, NULL, NULL);
  if (size == 0)
    return system_failure(CAUSE_OPEN, path,
                          wide.empty() ? ERROR_INVALID_NAME : GetLastError());
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), NULL);
  if (size == 0 || size >= full.size())
    return system_failure(CAUSE_OPEN, path, GetLastError());
  full.resize(size);
  *absolute = narrow(full);
  return Status();
}

std::string temp_directory() {
  wchar_t folder[MAX_PATH + 1];
  DWORD size = GetTempPathW(MAX_PATH + 1, folder);
  if (size == 0 || size > MAX_PATH) return ".";
  return narrow(std::wstring(folder, size));
}

std::string user_cache_directory() {
  DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", NULL, 0);
  if (size == 0) return std::string();
  std::wstring folder(size, L'\0');
  size = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size);
  if (size == 0 || size >= folder.size()) return std::string();
  folder.resize(size);
  return narrow(folder) + "\\qymorvint";
}

bool is_regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool is_directory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status list_directory(const std::string& path,
                      std::vector<std::string>* names) {
  std::wstring pattern = system_path(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return system_failure(CAUSE_READ, path, GetLastError());
  do {
    std::string name = narrow(found.cFileName, std::wcslen(found.cFileName));
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileW(search, &found));
  DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES)
    return system_failure(CAUSE_READ, path, ended);
  return Status();
}

bool same_file(const std::string& a, const std::string& b) {
  auto identify = [](const std::string& path,
                     BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file =
        CreateFileW(system_path(path).c_str(), 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first, second;
  return identify(a, &first) && identify(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

OutputDirectory::~OutputDirectory() {
  if (handle != -1) CloseHandle(handle_of(handle));
}

Status create_temp_file(const OutputDirectory& directory, TempFile* file) {
  std::wstring prefix = directory_prefix(directory);
  Locked lock;
  int slot = claim_cleanup_slot();
  if (slot < 0) {
    return system_failure(CAUSE_WRITE, directory.path,
                          ERROR_TOO_MANY_OPEN_FILES);
  }
  DWORD failure = ERROR_GEN_FAILURE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!name_cleanup_slot(slot, directory)) break;
    const char* name = cleanup_name(slot);
    std::wstring path = prefix + widen(name, std::strlen(name));
    // CREATE_NEW fails on any existing name, and with
    // FILE_FLAG_OPEN_REPARSE_POINT a link under it is not followed either.
    // FILE_SHARE_DELETE lets the interrupt handler remove the file open.
    HANDLE handle = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle != INVALID_HANDLE_VALUE) {
      file->handle = reinterpret_cast<intptr_t>(handle);
      file->slot = slot;
      file->directory = &directory;
      return Status();
    }
    failure = GetLastError();
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) break;
  }
  release_cleanup_slot(slot);
  return system_failure(CAUSE_WRITE, directory.path, failure);
}

Status write_temp_file(TempFile* file, const void* data, size_t size) {
  if (!write_all(handle_of(file->handle), static_cast<const char*>(data),
                 size)) {
    DWORD failure = GetLastError();
    return system_failure(CAUSE_WRITE, std::string(),
                          failure ? failure : ERROR_HANDLE_DISK_FULL);
  }
  return Status();
}

void use_named_temp_files() {}  // they always are here

Status truncate_temp_file(TempFile* file) {
  HANDLE handle = handle_of(file->handle);
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(handle, start, NULL, FILE_BEGIN) ||
      !SetEndOfFile(handle)) {
    return system_failure(CAUSE_WRITE, std::string(), GetLastError());
  }
  return Status();
}

Status publish_temp_file(TempFile* file, const std::string& name,
                         bool replace) {
  std::wstring prefix = directory_prefix(*file->directory);
  std::wstring final_path = prefix + widen(name);
  Locked lock;
  const char* temp_name = cleanup_name(file->slot);
  std::wstring temp_path = prefix + widen(temp_name, std::strlen(temp_name));
  HANDLE handle = handle_of(file->handle);
  file->handle = -1;
  bool published = CloseHandle(handle) != 0;
  if (published) {
    // Without MOVEFILE_REPLACE_EXISTING a taken name is left as it is.
    published = replace ? move_into_place(temp_path, final_path)
                        : MoveFileExW(temp_path.c_str(), final_path.c_str(), 0);
  }
  Status status;
  if (!published) {
    DWORD error = GetLastError();
    status = !replace && (error == ERROR_ALREADY_EXISTS ||
                          error == ERROR_FILE_EXISTS)
                 ? failure(CAUSE_NAME_TAKEN, name)
                 : system_failure(CAUSE_WRITE, name, error);
    DeleteFileW(temp_path.c_str());
  }
  release_cleanup_slot(file->slot);
  file->slot = -1;
  return status;
}

void discard_temp_file(TempFile* file) {
  if (file->handle == -1 && file->slot < 0) return;
  Locked lock;
  if (file->handle != -1) CloseHandle(handle_of(file->handle));
  file->handle = -1;
  if (file->slot >= 0) {
    remove_temp_file(*file->directory, cleanup_name(file->slot));
    release_cleanup_slot(file->slot);
    file->slot = -1;
  }
}

intptr_t open_existing_file(const OutputDirectory& directory,
                            const std::string& name, uint64_t* size) {
  // A link is opened as itself, and then refused like anything that is no
  // regular file on a disk.
  HANDLE handle = CreateFileW(
      (directory_prefix(directory) + widen(name)).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(handle);
    return -1;
  }
  *size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return reinterpret_cast<intptr_t>(handle);
}

void close_existing_file(intptr_t file) {
  if (file != -1) CloseHandle(handle_of(file));
}

bool stored_file(const OutputDirectory& directory, const std::string& name,
                 StoredFile* file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW((directory_prefix(directory) + widen(name)).c_str(),
                            GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
        FILE_ATTRIBUTE_DEVICE))) {
    return false;
  }
  file->size =
      static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  file->modified_ns = nanoseconds(data.ftLastWriteTime);
  return true;
}

bool touch_file(const OutputDirectory& directory, const std::string& name) {
  HANDLE handle =
      CreateFileW((directory_prefix(directory) + widen(name)).c_str(),
                  FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  bool touched = GetFileType(handle) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(handle, &info) &&
                 !(info.dwFileAttributes &
                   (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                 SetFileTime(handle, NULL, NULL, &now);
  CloseHandle(handle);
  return touched;
}

bool remove_file(const OutputDirectory& directory, const std::string& name) {
  return DeleteFileW((directory_prefix(directory) + widen(name)).c_str()) != 0;
}

bool is_terminal(FILE* stream) { return is_console(stream_handle(stream)); }

void write_console(FILE* stream, const char* text, size_t size) {
  std::fflush(stream);
  HANDLE handle = stream_handle(stream);
  std::wstring wide = widen(text, size);
  if (is_console(handle)) {
    const wchar_t* rest = wide.data();
    size_t left = wide.size();
    DWORD written = 0;
    while (
        left > 0 &&
        WriteConsoleW(handle, rest, static_cast<DWORD>(left), &written, NULL) &&
        written > 0) {
      rest += written;
      left -= written;
    }
    return;
  }
  std::wstring lines;
  for (wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  std::string bytes = narrow(lines.data(), lines.size(), FILE_CODE_PAGE);
  write_all(handle, bytes.data(), bytes.size());
}

bool read_input_line(FILE* input, std::string* line) {
  line->clear();
  HANDLE handle = stream_handle(input);
  if (is_console(handle)) return read_console_line(handle, line);
  std::string bytes;
  char chunk[256];
  bool got = false;
  while (std::fgets(chunk, sizeof(chunk), input)) {
    got = true;
    bytes.append(chunk);
    if (bytes.back() == '\n') break;
  }
  if (!got) return false;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
    bytes.pop_back();
  std::wstring wide = widen(bytes.data(), bytes.size(), FILE_CODE_PAGE);
  *line = narrow(wide);
  return true;
}

// Reads from the console itself, where the user presses Enter, whatever
// standard input is.
void wait_for_enter() {
  HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, 0, NULL);
  if (console == INVALID_HANDLE_VALUE) return;
  std::string line;
  read_console_line(console, &line);
  CloseHandle(console);
}

// Only where the messages and the Enter key are on that console: a console
// hidden by a program that reads the output through a pipe is not waited on.
ConsoleFacts console_facts() {
  ConsoleFacts facts;
  facts.input_is_console = is_terminal(stdin);
  facts.output_is_console = is_terminal(stdout);
  DWORD processes[2];
  facts.processes = GetConsoleProcessList(processes, 2);
  return facts;
}

Status rename_in_directory(const OutputDirectory& directory,
                           const std::string& from, const std::string& to) {
  std::wstring prefix = directory_prefix(directory);
  if (!MoveFileExW((prefix + widen(from)).c_str(), (prefix + widen(to)).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    return system_failure(CAUSE_WRITE, from, GetLastError());
  }
  return Status();
}

bool name_taken(const OutputDirectory& directory, const std::string& name) {
  return GetFileAttributesW(
             (directory_prefix(directory) + widen(name)).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

Status write_output(const void* data, size_t size) {
  std::fflush(stdout);
  if (!write_all(GetStdHandle(STD_OUTPUT_HANDLE),
                 static_cast<const char*>(data), size)) {
    return system_failure(CAUSE_WRITE, "-", GetLastError());
  }
  return Status();
}

namespace {

const BuiltInCatalog* g_catalog = nullptr;

std::string environment_text(const wchar_t* name) {
  wchar_t value[256];
  DWORD size = GetEnvironmentVariableW(name, value, 256);
  if (size == 0 || size >= 256) return "";
  std::string text;
  for (DWORD i = 0; i < size; ++i)
    text += value[i] < 0x80 ? static_cast<char>(value[i]) : '?';
  return text;
}

// The built-in catalog for a language or locale name, tried as given and
// then shorter: ja_JP.UTF-8, ja_JP, ja.
const BuiltInCatalog* catalog_for(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  while (!name.empty()) {
    for (size_t i = 0; i < BUILT_IN_CATALOG_COUNT; ++i) {
      if (name == BUILT_IN_CATALOGS[i].language) return &BUILT_IN_CATALOGS[i];
    }
    size_t cut = name.rfind('_');
    name = cut == std::string::npos ? "" : name.substr(0, cut);
  }
  return nullptr;
}

}  // namespace

// LANGUAGE (a list, as gettext reads it) and then LANG, when set, choose the
// language, so that a test or a user can; otherwise the user's UI language.
// English is no catalog.
void start_translation(const char*, const char*) {
  std::string languages = environment_text(L"LANGUAGE");
  if (languages.empty()) languages = environment_text(L"LANG");
  if (!languages.empty()) {
    size_t start = 0;
    while (start <= languages.size()) {
      size_t end = languages.find(':', start);
      if (end == std::string::npos) end = languages.size();
      std::string name = languages.substr(start, end - start);
      if (name == "C" || name == "POSIX") return;
      g_catalog = catalog_for(name);
      if (g_catalog || name.rfind("en", 0) == 0) return;
      start = end + 1;
    }
    return;
  }
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE)
    g_catalog = catalog_for("ja");
}

const char* translate_text(const char* text) {
  if (!g_catalog) return text;
  for (size_t i = 0; i < g_catalog->count; ++i) {
    if (std::strcmp(g_catalog->texts[i].original, text) == 0)
      return g_catalog->texts[i].translated;
  }
  return text;
}

}  // namespace qymorvint
