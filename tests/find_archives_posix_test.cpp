// Folders as input on Linux: links under the folder are never followed,
// and only regular files are archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

TEST(FindArchivesPosix, LinksAndOtherFilesAreNotFollowed) {
  TempDir dir;
  TempDir outside;
  fs::create_directories(outside.file("more"));
  write_file(outside.file("more/far.pac"), "PAC");
  write_file(outside.file("lone.pac"), "PAC");
  fs::create_directories(dir.file("game/bgm"));
  write_file(dir.file("game/bgm/a.pac"), "PAC");
  fs::create_directory_symlink(outside.file("more"), dir.file("game/linked"));
  fs::create_directory_symlink(dir.file("game/bgm"), dir.file("game/loop"));
  fs::create_directory_symlink(dir.file("game"), dir.file("game/bgm/up"));
  fs::create_symlink(outside.file("lone.pac"), dir.file("game/link.pac"));
  fs::create_symlink(dir.file("nowhere"), dir.file("game/dangling.pac"));
  ASSERT_EQ(mkfifo(dir.file("game/fifo.pac").c_str(), 0600), 0);
  std::vector<FoundArchive> found;
  Status status = find_archives(dir.file("game"), &found);
  ASSERT_TRUE(status.ok()) << status.path << ": "
                           << system_error_text(status.error);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir.file("game/bgm/a.pac"));
  EXPECT_EQ(found[0].directory, "bgm");

  // The folder named on the command line may itself be a link.
  fs::create_directory_symlink(dir.file("game"), dir.file("shortcut"));
  found.clear();
  ASSERT_TRUE(find_archives(dir.file("shortcut"), &found).ok());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir.file("shortcut/bgm/a.pac"));
}

// A folder the user may not read is a failure that names it, not a silent
// gap in the run.
TEST(FindArchivesPosix, AnUnreadableFolderIsNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  fs::create_directories(dir.file("game/locked"));
  write_file(dir.file("game/a.pac"), "PAC");
  chmod(dir.file("game/locked").c_str(), 0);
  std::vector<FoundArchive> found;
  Status status = find_archives(dir.file("game"), &found);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.path, dir.file("game/locked"));
  EXPECT_EQ(status.error, EACCES);
  chmod(dir.file("game/locked").c_str(), 0700);
}

}  // namespace

}  // namespace qymorvint
