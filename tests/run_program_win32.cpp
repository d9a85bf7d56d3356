#include <windows.h>

#include <cwchar>

#include "test_support.h"

namespace qymorvint {

// UTF-8 to UTF-16, for the Windows calls of the tests: the platform
// layer's own.
std::wstring widen(const std::string& utf8);

namespace {

// One argument quoted for CommandLineToArgvW: backslashes before a quote
// and at the end are doubled.
std::wstring quote(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: doubled to stay literal, plus one to escape the
    // quote; elsewhere they are kept as they are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes are doubled so the closing quote added next is not read as escaped.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

HANDLE open_inheritable(const std::string& path, DWORD access,
                        DWORD disposition) {
  // bInheritHandle is TRUE, so a child created with handle inheritance receives these handles.
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), NULL, TRUE};
  return CreateFileW(test_path(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                     disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

}  // namespace

std::filesystem::path test_path(const std::string& utf8) {
  std::wstring wide = widen(utf8);
  // The first call, with no buffer, returns the size needed including the terminating null. The
  // second returns the length without it, so the resize trims the null: 20 needed gives 19 kept.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, NULL, NULL);
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), NULL);
  full.resize(size);
  // Paths already starting with two backslashes, UNC or already prefixed, are returned unchanged.
  if (full.rfind(L"\\\\", 0) == 0) return full;
  return L"\\\\?\\" + full;
}

FILE* open_test_file(const std::string& path, const char* mode) {
  // The mode is widened too, since _wfopen takes both as wide strings.
  return _wfopen(test_path(path).c_str(), widen(mode).c_str());
}

namespace {

// std::filesystem's remove_all fails on paths past 260 characters here.
void remove_wide_tree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A path that no longer exists ends this branch of the recursion quietly.
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // The read-only attribute is cleared first so the delete calls below are not refused.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // Reparse points such as junctions are not descended into; RemoveDirectoryW below removes only
  // the link and leaves its target alone.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        // . and .. are skipped, or the recursion would reach the folder itself and its parent.
        if (name != L"." && name != L"..")
          remove_wide_tree(path + L"\\" + name);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void remove_tree(const std::string& path) {
  remove_wide_tree(test_path(path).wstring());
}

// Of the limits only kill_after_ms is applied.
RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& input, const std::string& dir,
                      const RunLimits& limits) {
  TempDir capture;
  std::string in_path = capture.file("in");
  std::string out_path = capture.file("out");
  std::string err_path = capture.file("err");
  write_file(in_path, input);
  // ".exe" is appended so callers name programs the same way on both platforms. The full path is
  // taken against this process's directory, because the child starts in dir. On a return of zero
  // the relative name is kept.
  std::wstring executable = widen(program + ".exe");
  wchar_t full[MAX_PATH];
  if (GetFullPathNameW(executable.c_str(), MAX_PATH, full, NULL))
    executable = full;

  // The program's own path is quoted as the first word of the command line, ahead of the
  // arguments.
  std::wstring command_line = quote(executable);
  for (const std::string& arg : args) {
    command_line += L' ';
    command_line += quote(widen(arg));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = open_inheritable(in_path, GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = open_inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = open_inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process = {};
  // status stays -1 when CreateProcessW fails; out and err are still read below.
  RunResult result = {-1, "", ""};
  if (CreateProcessW(executable.c_str(), command_line.data(), NULL, NULL, TRUE,
                     0, NULL, widen(dir).c_str(), &startup, &process)) {
    // A kill_after_ms of zero waits without end.
    DWORD timeout = limits.kill_after_ms ? limits.kill_after_ms : INFINITE;
    if (WaitForSingleObject(process.hProcess, timeout) == WAIT_TIMEOUT) {
      // 128 + 9 is the status the POSIX side reports for a child killed by SIGKILL, so tests can
      // expect one number. The second wait lets termination finish before the exit code is read.
      TerminateProcess(process.hProcess, 128 + 9);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The parent's copies of the capture handles are closed before the files are read; a failed
  // CreateProcessW reaches here too.
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

void set_test_environment(const std::string& name, const std::string& value) {
  // An empty value passes NULL, which deletes the variable, as the POSIX side does.
  SetEnvironmentVariableW(widen(name).c_str(),
                          value.empty() ? NULL : widen(value).c_str());
}

std::string system_ui_language() {
  // Any user interface language other than Japanese is reported as "en".
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja"
                                                                    : "en";
}

std::string console_text(const std::string& utf8) {
  std::wstring wide = widen(utf8);
  // The first call measures and the second converts. Characters missing from code page 932 become
  // '?', and WC_NO_BEST_FIT_CHARS stops look-alike substitutes.
  int size =
      WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(),
                          static_cast<int>(wide.size()), NULL, 0, "?", NULL);
  std::string cp932(size, '\0');
  WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(),
                      static_cast<int>(wide.size()), cp932.data(), size, "?",
                      NULL);
  std::string text;
  // Each line feed gets a carriage return before it, so "a\nb" becomes "a\r\nb".
  for (char c : cp932) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// FormatMessageW's text, on one line and without its closing period.
std::string no_file_reason() {
  wchar_t text[512];
  // With language 0 FormatMessageW picks the language itself. size counts the wide characters
  // written and is 0 on failure, which gives an empty reason.
  DWORD size =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     NULL, ERROR_FILE_NOT_FOUND, 0, text, 512, NULL);
  std::wstring reason(text, size);
  // Trailing spaces, CR, LF, ASCII periods and the ideographic full stop U+3002 are stripped from
  // the end, so text ending ".\r\n" loses all three.
  while (!reason.empty() && std::wcschr(L" \r\n.\u3002", reason.back()))
    reason.pop_back();
  // Measured first, then converted into a string of that length.
  int length =
      WideCharToMultiByte(CP_UTF8, 0, reason.data(),
                          static_cast<int>(reason.size()), NULL, 0, NULL, NULL);
  std::string utf8(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, reason.data(),
                      static_cast<int>(reason.size()), utf8.data(), length,
                      NULL, NULL);
  return "（原因：" + utf8 + "）\n";
}

}  // namespace qymorvint
