// Archives built in the tests, scratch directories, and running the real
// executable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pac/entry_inflater.h"
#include "platform/platform.h"

namespace qymorvint {

// One entry as the archive stores it: zlib's compress of data.
std::string zlib_entry(const std::string& data);

std::string le32(uint32_t value);

// The 12-byte header followed by the entries, back to back.
std::string make_archive(const std::vector<std::string>& entries,
                         uint32_t entry_count, uint32_t version = 3);
// Compresses each of contents and stores it with a matching entry count.
std::string make_archive_of(const std::vector<std::string>& contents);

// A zlib entry of size zero bytes, made quickly however large.
std::string zero_entry(uint64_t size);

// Reproducible bytes that do not compress.
std::string random_bytes(size_t size, uint32_t seed);

// Built with AddressSanitizer or ThreadSanitizer, which reserve far more
// address space than the programs use: no address-space limit holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif

// A fresh directory, removed with all it holds at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path/name, with the platform's separator.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// The path std::filesystem takes for UTF-8 text (run_program_*.cpp): on
// Windows absolute and in the \\?\ form, so that long paths work too.
std::filesystem::path test_path(const std::string& utf8);
// The UTF-8 text of a path.
std::string utf8_path(const std::filesystem::path& path);
// std::fopen for a UTF-8 path of any length (run_program_*.cpp).
FILE* open_test_file(const std::string& path, const char* mode);
// Removes path and all it holds, read-only or not, whatever the length of
// the paths inside (run_program_*.cpp).
void remove_tree(const std::string& path);

void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::string read_file(const std::string& path);
// The names in a directory, sorted; empty when it does not exist.
std::vector<std::string> list_dir(const std::string& path);
// The identity file_identity gives for the file at path.
FileIdentity identity_of(const std::string& path);

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Resource limits for the child, in bytes; 0 is no limit. The Linux
// runner applies them all, the Windows one only kill_after_ms.
struct RunLimits {
  uint64_t address_space = 0;
  uint64_t file_size = 0;
  unsigned kill_after_ms = 0;  // SIGKILL once this long has passed
  // Polled every millisecond with the child's process id while it runs:
  // once it is true, the child gets signal.
  std::function<bool(int pid)> signal_when;
  int signal = 0;
  // Standard error is a terminal (a pseudo-terminal in raw mode, whose
  // output is read into RunResult::err).
  bool stderr_terminal = false;
  // The same for standard output (read into RunResult::out). Linux only.
  bool stdout_terminal = false;
  // The child's language settings on top of the Japanese ones every run
  // starts from (LANGUAGE=ja, LANG=ja_JP.UTF-8, no LC_ALL or LC_MESSAGES):
  // name and value, an empty value unsetting the variable.
  std::vector<std::pair<std::string, std::string>> language;
};

// English for the child: LANGUAGE unset, LANG=en_US.UTF-8.
RunLimits english();

// Runs the qyMorvint executable built beside the test binary in the
// working directory dir, with args after the program name and input as
// standard input.
RunResult run_qymorvint(const std::vector<std::string>& args,
                        const std::string& input, const std::string& dir,
                        const RunLimits& limits = RunLimits());

// The same for qyMorvint-pack.
RunResult run_qymorvint_pack(const std::vector<std::string>& args,
                             const std::string& dir,
                             const RunLimits& limits = RunLimits());

// Sets an environment variable of the test process, which the programs it
// runs inherit; an empty value unsets it (run_program_*.cpp).
void set_test_environment(const std::string& name, const std::string& value);

// Platform part of run_qymorvint (run_program_*.cpp).
RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& input, const std::string& dir,
                      const RunLimits& limits);

// The user's UI language on Windows, "ja" or "en" as the programs see it;
// empty where the system has none (run_program_*.cpp).
std::string system_ui_language();

// What the program prints for the UTF-8 text with LF line ends: the same
// on Linux; code page 932 with CR LF on Windows.
std::string console_text(const std::string& utf8);

// The reason line the programs print, in UTF-8, after failing to open a
// file that does not exist: the system's words differ between platforms.
std::string no_file_reason();

// Standard error as the tests capture it within their own process, read
// back in text mode: console_text without the CRs.
std::string captured_stderr();
std::string captured_text(const std::string& utf8);

// The directory holding the test binary, ending in a separator.
extern std::string g_test_binary_dir;

// Collects an entry's bytes, offering room in pieces of at most room_size.
class CollectOutput final : public EntryOutput {
 public:
  explicit CollectOutput(size_t room_size = 1 << 20) : room_(room_size) {}
  unsigned char* room(size_t* size) override {
    *size = room_.size();
    return room_.data();
  }
  void filled(size_t size) override {
    data.append(reinterpret_cast<char*>(room_.data()), size);
  }
  void restart() override {
    data.clear();
    ++restarts;
  }
  std::string data;
  int restarts = 0;

 private:
  std::vector<unsigned char> room_;
};

// Entries decoded one by one with the program's inflater, from a file
// holding bytes (entries back to back, no header).
class InflatedBody {
 public:
  // Reads bytes from a temporary file; use_fast false: zlib alone.
  InflatedBody(const std::string& bytes, bool use_fast,
               size_t room_size = 1 << 20);
  ~InflatedBody();
  // Decodes the next entry.
  EntryResult next(std::string* data);
  uint64_t offset() const { return archive_input_offset(input_); }
  uint64_t capacity = OUTPUT_BUFFER_STEP;

 private:
  FILE* file_;
  ArchiveInput input_;
  EntryInflater inflater_;
  size_t room_size_;
};

}  // namespace qymorvint
