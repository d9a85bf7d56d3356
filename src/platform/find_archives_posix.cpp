// Walking a folder for archives: each folder is opened through its parent's
// descriptor, never through a link, so that what is walked is what was
// listed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform_internal.h"

namespace qymorvint {

namespace {

struct Walk {
  std::string folder;
  std::string prefix;  // the folder and a separator
  std::vector<FoundArchive>* archives;
  Status* failed;  // the folder that could not be read, and why
};

std::string path_of(const Walk& walk, const std::string& directory) {
  return directory.empty() ? walk.folder : walk.prefix + directory;
}

// Adds the archives in the open folder fd, which is directory under the
// walk's folder, and walks the folders in it. Takes fd over.
bool walk_folder(Walk* walk, int fd, const std::string& directory) {
  int listing = dup(fd);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (!dir) {
    *walk->failed = failure(CAUSE_READ, path_of(*walk, directory), errno);
    if (listing >= 0) close(listing);
    close(fd);
    return false;
  }
  std::vector<std::string> folders;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      type = S_ISDIR(status.st_mode)   ? DT_DIR
             : S_ISREG(status.st_mode) ? DT_REG
                                       : DT_LNK;
    }
    if (type == DT_DIR && !is_earlier_output(name)) folders.push_back(name);
    if (type == DT_REG && is_archive_name(name)) {
      walk->archives->push_back(
          {walk->prefix + joined(directory, name), directory});
    }
    errno = 0;
  }
  int read_error = errno;
  closedir(dir);
  if (read_error != 0) {
    *walk->failed = failure(CAUSE_READ, path_of(*walk, directory), read_error);
    close(fd);
    return false;
  }
  for (const std::string& name : folders) {
    int child = openat(fd, name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
      *walk->failed =
          failure(CAUSE_READ, path_of(*walk, joined(directory, name)), errno);
      close(fd);
      return false;
    }
    if (!walk_folder(walk, child, joined(directory, name))) {
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

}  // namespace

Status find_archives(const std::string& folder,
                     std::vector<FoundArchive>* archives) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure(CAUSE_READ, folder, errno);
  std::vector<FoundArchive> found;
  Status failed;
  Walk walk{folder, folder, &found, &failed};
  if (walk.prefix.back() != '/') walk.prefix += '/';
  if (!walk_folder(&walk, fd, "")) return failed;
  std::sort(found.begin(), found.end(),
            [](const FoundArchive& a, const FoundArchive& b) {
              return a.path < b.path;
            });
  archives->insert(archives->end(), found.begin(), found.end());
  return Status();
}

}  // namespace qymorvint
