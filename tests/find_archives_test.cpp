// Folders as input: the archives under a folder at any depth, in the order
// of their paths' bytes, without earlier output.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

// Expected paths are built with this platform separator, since find_archives joins folder and name
// with it.
const std::string SEP(1, PATH_SEPARATOR);

// path with / turned into the platform's separator.
std::string native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = PATH_SEPARATOR;
  }
  return path;
}

// Writes a small file at each of paths under dir, making their folders.
void plant(const TempDir& dir, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string full = dir.file(native(path));
    fs::create_directories(test_path(full).parent_path());
    write_file(full, "PAC");
  }
}

// Turns the found paths into a printable list, so a failed size check shows what was found.
std::vector<std::string> found_paths(const std::vector<FoundArchive>& found) {
  std::vector<std::string> paths;
  for (const FoundArchive& archive : found) paths.push_back(archive.path);
  return paths;
}

TEST(FindArchives, EveryArchiveAtAnyDepthInByteOrder) {
  TempDir dir;
  // Several planted paths must not be found. Names not ending in ".pac" in any letter case are
  // left out. Folders whose name both starts and ends with '#' are skipped, along with everything
  // below them. "sub#", "#x", "dir.pac" and the bare ".pac" are still searched or listed.
  plant(dir, {"game/b.pac", "game/A.PAC", "game/readme.txt", "game/x.pac.bak",
              "game/bgm/a.pac", "game/bgm/sub/deep.Pac", "game/bgm-extra/c.pac",
              "game/#b.pac#/b1.pac", "game/#old#/z.pac",
              "game/bgm/#a.pac#/a1.pac", "game/sub#/in.pac", "game/#x/in.pac",
              "game/音楽/c.pac", "game/dir.pac/inner.pac", "game/.pac"});
  // A chain of empty folders adds no entries and causes no failure.
  fs::create_directories(test_path(dir.file(native("game/empty/deeper"))));
  std::vector<FoundArchive> found;
  std::string game = dir.file("game");
  Status status = find_archives(game, &found);
  ASSERT_TRUE(status.ok()) << status.path << ": "
                           << system_error_text(status.error);
  // '-' sorts before either separator, and UTF-8 after ASCII.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"#x/in.pac", "#x"},
      {".pac", ""},
      {"A.PAC", ""},
      {"b.pac", ""},
      {"bgm-extra/c.pac", "bgm-extra"},
      {"bgm/a.pac", "bgm"},
      {"bgm/sub/deep.Pac", "bgm/sub"},
      {"dir.pac/inner.pac", "dir.pac"},
      {"sub#/in.pac", "sub#"},
      {"音楽/c.pac", "音楽"},
  };
  // The directory field is the folder relative to the one searched, with "" for files directly
  // inside it. The order is by raw bytes: '#' (0x23) sorts before '.' (0x2E), which sorts before
  // 'A' and 'b'.
  ASSERT_EQ(found.size(), expected.size())
      << ::testing::PrintToString(found_paths(found));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(found[i].path, game + SEP + native(expected[i].first));
    EXPECT_EQ(found[i].directory, native(expected[i].second));
    // The returned path must open as it stands, so it is usable without further joining.
    EXPECT_TRUE(file_exists(found[i].path)) << found[i].path;
  }
}

TEST(FindArchives, TheFolderAsSpelled) {
  TempDir dir;
  plant(dir, {"game/a.pac", "game/bgm/b.pac"});
  // With or without a trailing separator, the results must match exactly, so no doubled separator
  // appears in the paths.
  for (const std::string& folder : {dir.file("game"), dir.file("game") + SEP}) {
    std::vector<FoundArchive> found;
    ASSERT_TRUE(find_archives(folder, &found).ok()) << folder;
    EXPECT_EQ(found_paths(found),
              (std::vector<std::string>{
                  dir.file("game") + SEP + "a.pac",
                  dir.file("game") + SEP + "bgm" + SEP + "b.pac"}));
  }
  // An empty folder holds no archive, and that is no failure.
  fs::create_directories(test_path(dir.file("none")));
  std::vector<FoundArchive> found;
  EXPECT_TRUE(find_archives(dir.file("none"), &found).ok());
  EXPECT_TRUE(found.empty());
}

TEST(FindArchives, AFolderThatCannotBeReadIsNamed) {
  TempDir dir;
  plant(dir, {"file.pac"});
  // Both a path that does not exist and a regular file fail the same way. The status names the
  // folder as given, carries a nonzero system error and leaves found empty.
  for (const std::string& folder :
       {dir.file("missing"), dir.file("file.pac")}) {
    std::vector<FoundArchive> found;
    Status status = find_archives(folder, &found);
    EXPECT_FALSE(status.ok()) << folder;
    EXPECT_EQ(status.path, folder);
    EXPECT_NE(status.error, 0) << folder;
    EXPECT_TRUE(found.empty());
  }
}

}  // namespace

}  // namespace qymorvint
