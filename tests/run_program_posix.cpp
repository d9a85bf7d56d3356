/*
 * Runs a program as a child process on POSIX systems and collects its exit status and output, next
 * to the small path, environment and text helpers the tests share with the Windows build.
 * run_program writes the input to a temporary file and forks. The child changes directory, applies
 * resource limits, points its standard streams at capture files or a pseudo-terminal, and execs.
 * The parent polls every millisecond while a timeout, a signal condition or a terminal is in play,
 * draining the terminal as it goes; otherwise it waits once. A child ended by a signal reports 128
 * plus the signal number.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"

namespace qymorvint {

RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& input, const std::string& dir,
                      const RunLimits& limits) {
  // The capture files live in this directory until run_program returns; its destructor removes
  // them only after they have been read into the result.
  TempDir capture;
  std::string in_path = capture.file("in");
  std::string out_path = capture.file("out");
  std::string err_path = capture.file("err");
  write_file(in_path, input);
  // An absolute path: the child changes its working directory first.
  std::string executable = program;
  if (executable[0] != '/') {
    char cwd[4096];
    // If getcwd fails the relative name is kept, and execv then resolves it against the child's
    // new directory.
    if (getcwd(cwd, sizeof(cwd))) executable = std::string(cwd) + "/" + program;
  }

  int terminal = -1;
  std::string terminal_name;
  // One pseudo-terminal serves both streams when both are asked for, so their text arrives
  // interleaved in terminal_output and result.out and result.err then get the same string.
  if (limits.stderr_terminal || limits.stdout_terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(terminal);
    unlockpt(terminal);
    terminal_name = ptsname(terminal);
    termios mode;
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);  // no CR added to line feeds
    tcsetattr(terminal, TCSANOW, &mode);
    // Non-blocking, so drain's read returns -1 at once when nothing is waiting and ends its loop
    // instead of stalling the poll.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
  }
  std::string terminal_output;
  auto drain = [&] {
    char chunk[4096];
    ssize_t got;
    while (terminal >= 0 && (got = read(terminal, chunk, sizeof(chunk))) > 0)
      terminal_output.append(chunk, got);
  };

  pid_t child = fork();
  if (child == 0) {
    // A directory that cannot be entered gives status 127, the same as a failed exec.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (limits.address_space) {
      // Soft and hard limit are both set to the value; zero leaves the limit untouched.
      rlimit limit = {limits.address_space, limits.address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (limits.file_size) {
      rlimit limit = {limits.file_size, limits.file_size};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(open(in_path.c_str(), O_RDONLY), 0);
    if (limits.stdout_terminal) {
      // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
      dup2(open(terminal_name.c_str(), O_RDWR | O_NOCTTY), 1);
    } else {
      dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    }
    if (limits.stderr_terminal) {
      dup2(open(terminal_name.c_str(), O_RDWR | O_NOCTTY), 2);
    } else {
      dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    }
    std::vector<char*> argv;
    // argv[0] is the absolute path, then the arguments, then the null pointer execv needs as
    // terminator.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  bool exited = false;
  // waited counts polls of at least one millisecond each, so kill_after_ms is compared as an
  // approximate count: 500 means the kill comes after about 500 polls.
  for (unsigned waited = 0; !exited; ++waited) {
    // With no timeout, no signal condition and no terminal, polling is skipped and the blocking
    // waitpid below does the whole wait.
    if (!limits.kill_after_ms && !limits.signal_when && terminal < 0) break;
    usleep(1000);
    drain();
    // With WNOHANG waitpid returns 0 while the child still runs, so exited stays false.
    exited = waitpid(child, &status, WNOHANG) == child;
    if (exited) break;
    if (limits.signal_when && limits.signal_when(child)) {
      kill(child, limits.signal);
      break;
    }
    if (limits.kill_after_ms && waited >= limits.kill_after_ms) {
      kill(child, SIGKILL);
      break;
    }
  }
  // Reaps the child after a kill, or does the only wait when polling was skipped.
  if (!exited) waitpid(child, &status, 0);
  // A last drain picks up what the child wrote after the previous poll.
  drain();
  if (terminal >= 0) close(terminal);
  RunResult result;
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = limits.stdout_terminal ? terminal_output : read_file(out_path);
  result.err = limits.stderr_terminal ? terminal_output : read_file(err_path);
  return result;
}

void set_test_environment(const std::string& name, const std::string& value) {
  // An empty value unsets the variable, so a test cannot set one to an empty string.
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string system_ui_language() { return ""; }

std::filesystem::path test_path(const std::string& utf8) { return utf8; }

FILE* open_test_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

void remove_tree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Owner read, write and execute are added to the top and to each item the iterator reaches, so
  // folders a test left locked can still be listed and emptied; errors go into error and are not
  // reported.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  for (const auto& item : fs::recursive_directory_iterator(path, error)) {
    fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add,
                    error);
  }
  fs::remove_all(path, error);
}

std::string console_text(const std::string& utf8) { return utf8; }

std::string no_file_reason() {
  // strerror gives ENOENT's text in the process's current locale, wrapped in the full-width
  // brackets and ended with a newline.
  return std::string("（原因：") + std::strerror(ENOENT) + "）\n";
}

}  // namespace qymorvint
