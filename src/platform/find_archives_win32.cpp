// Walking a folder for archives with the W functions: names are UTF-16 on
// the system's side and UTF-8 here, paths in the \\?\ form so that no
// length fails. Reparse points (symbolic links, junctions) are skipped.
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "platform/platform_internal.h"

namespace qymorvint {

namespace {

struct Walk {
  std::string folder;
  std::string prefix;        // the folder and a separator
  std::wstring system_root;  // the folder, absolute, ending in a backslash
  std::vector<FoundArchive>* archives;
  Status* failed;  // the folder that could not be read, and why
};

// Adds the archives in directory under the walk's folder and walks the
// folders in it.
bool walk_folder(Walk* walk, const std::string& directory) {
  std::wstring pattern = walk->system_root;
  if (!directory.empty()) pattern += widen(directory) + L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                       FindExSearchNameMatch, NULL, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // An empty root folder lists nothing, not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) return true;
    // A folder under the walk that went away meanwhile is passed over.
    if (!directory.empty() && error == ERROR_PATH_NOT_FOUND) return true;
    *walk->failed = failure(
        CAUSE_READ, directory.empty() ? walk->folder : walk->prefix + directory,
        static_cast<int>(error));
    return false;
  }
  std::vector<std::string> folders;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    std::string name = narrow(std::wstring(found.cFileName));
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!is_earlier_output(name)) folders.push_back(name);
    } else if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) &&
               is_archive_name(name)) {
      walk->archives->push_back(
          {walk->prefix + joined(directory, name), directory});
    }
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    *walk->failed = failure(
        CAUSE_READ, directory.empty() ? walk->folder : walk->prefix + directory,
        static_cast<int>(error));
    return false;
  }
  for (const std::string& name : folders) {
    if (!walk_folder(walk, joined(directory, name))) return false;
  }
  return true;
}

}  // namespace

Status find_archives(const std::string& folder,
                     std::vector<FoundArchive>* archives) {
  std::vector<FoundArchive> found;
  Status failed;
  Walk walk{folder, folder, system_path(folder), &found, &failed};
  DWORD attributes = GetFileAttributesW(walk.system_root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return failure(CAUSE_READ, folder,
                   attributes == INVALID_FILE_ATTRIBUTES
                       ? static_cast<int>(GetLastError())
                       : ERROR_DIRECTORY);
  }
  char last = folder.back();
  if (last != '\\' && last != '/' && last != ':') walk.prefix += '\\';
  if (walk.system_root.back() != L'\\') walk.system_root += L'\\';
  if (!walk_folder(&walk, "")) return failed;
  std::sort(found.begin(), found.end(),
            [](const FoundArchive& a, const FoundArchive& b) {
              return a.path < b.path;
            });
  archives->insert(archives->end(), found.begin(), found.end());
  return Status();
}

}  // namespace qymorvint
