// Folders as input on Windows: paths past 260 characters, and symbolic
// links, which are reparse points, never followed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

TEST(FindArchivesWin32, PathsPastTheOldLimit) {
  TempDir dir;
  std::string relative;
  // Six folders of 50 letters each, joined by backslashes, make a relative path of 305 characters,
  // so the full path exceeds 300.
  for (int i = 0; i < 6; ++i) {
    if (!relative.empty()) relative += '\\';
    relative += std::string(50, static_cast<char>('a' + i));
  }
  std::string folder = dir.file(relative);
  fs::create_directories(test_path(folder));
  // The Japanese stem checks that names pass through UTF-8 intact, and the upper-case ".PAC"
  // checks that the extension match ignores case.
  write_file(folder + "\\ソフト.PAC", "PAC");
  std::vector<FoundArchive> found;
  Status status = find_archives(dir.path(), &found);
  ASSERT_TRUE(status.ok()) << status.path << ": "
                           << system_error_text(status.error);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_GT(found[0].path.size(), 300u);
  EXPECT_EQ(found[0].path, folder + "\\ソフト.PAC");
  EXPECT_EQ(found[0].directory, relative);
}

TEST(FindArchivesWin32, SymbolicLinksAreNotFollowed) {
  TempDir dir;
  TempDir outside;
  fs::create_directories(test_path(outside.file("more")));
  write_file(outside.file("more\\far.pac"), "PAC");
  write_file(outside.file("lone.pac"), "PAC");
  fs::create_directories(test_path(dir.file("game\\bgm")));
  write_file(dir.file("game\\bgm\\a.pac"), "PAC");
  const DWORD UNPRIVILEGED =
      0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Both links must exist for the test to mean anything. If creating either one fails, for example
  // without the needed privilege, the test is skipped and reports the system error code.
  if (!CreateSymbolicLinkW(test_path(dir.file("game\\linked")).c_str(),
                           test_path(outside.file("more")).c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | UNPRIVILEGED) ||
      !CreateSymbolicLinkW(test_path(dir.file("game\\link.pac")).c_str(),
                           test_path(outside.file("lone.pac")).c_str(),
                           UNPRIVILEGED)) {
    GTEST_SKIP() << "symbolic links cannot be made here: " << GetLastError();
  }
  std::vector<FoundArchive> found;
  Status status = find_archives(dir.file("game"), &found);
  ASSERT_TRUE(status.ok()) << status.path << ": "
                           << system_error_text(status.error);
  // Neither far.pac behind the folder link nor lone.pac behind the file link may appear, leaving
  // only the real file.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, dir.file("game\\bgm\\a.pac"));
}

}  // namespace

}  // namespace qymorvint
