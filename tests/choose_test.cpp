// Choosing entries, keeping what is already there, folders of archives and
// the outputs for scripts, through the real program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// SEP is the separator as a string, for joining paths; USAGE is the line that every usage error
// ends with.
const std::string SEP(1, PATH_SEPARATOR);
const std::string USAGE =
    "使い方: qyMorvint [オプション]... [アーカイブ]...（--helpで説明を表示）\n";

class Choose : public testing::Test {
 protected:
  // Each test starts with data.pac holding the nine contents below.
  void SetUp() override {
    write_file(dir.file("data.pac"), make_archive_of(contents));
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_qymorvint(args, "", dir.path());
  }
  // The path of an entry in the archive's folder: entry_path(3, "ogg") is #data.pac#, then
  // data3.ogg, under the test folder.
  std::string entry_path(int number, const char* extension) {
    return dir.file("#data.pac#" + SEP + "data" + std::to_string(number) + "." +
                    extension);
  }
  TempDir dir;
  // Nine entries, so that the names have one digit.
  std::vector<std::string> contents = {"BM one", "two",       "OggS three",
                                       "four",   "OggS five", "six",
                                       "RIFF",   "eight",     "nine"};
};

// The types the extractor gives the nine contents, from their leading BM, OggS or RIFF; the rest
// are dat.
const char* const EXTENSIONS[] = {"bmp", "dat", "ogg", "dat", "ogg",
                                  "dat", "wav", "dat", "dat"};

// Which entries each choice writes, and what it tells.
TEST_F(Choose, WritesOnlyTheChosenEntries) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> written;
    int status;
    std::string err;
  };
  // Covers a number, ranges (7- runs open to the last entry), patterns matched case-insensitively
  // against the whole name, and -x, which alone means every entry but those. An item that matches
  // nothing gives status 1 and its message, while the other items still write.
  const Case cases[] = {
      {{"-i", "2"}, {2}, 0, ""},
      {{"-i", "3-5,8"}, {3, 4, 5, 8}, 0, ""},
      {{"-i", "7-"}, {7, 8, 9}, 0, ""},
      {{"--include=*.OGG"}, {3, 5}, 0, ""},
      // A pattern matches the whole name: [6-7] alone matches none.
      {{"-i", "data?.bmp", "-i", "[6-7]"},
       {1},
       1,
       "[6-7]に当てはまるエントリはありませんでした\n"},
      {{"-i", "data[6-7].*"}, {6, 7}, 0, ""},
      {{"-x", "*.dat"}, {1, 3, 5, 7}, 0, ""},
      {{"-i", "1-5", "--exclude=2,4"}, {1, 3, 5}, 0, ""},
      {{"-i", "*.png,9"},
       {9},
       1,
       "*.pngに当てはまるエントリはありませんでした\n"},
      {{"-i", "12"}, {}, 1, "12に当てはまるエントリはありませんでした\n"},
  };
  for (const Case& c : cases) {
    // The output folder is removed before each case, so file_exists shows only that case's writes.
    std::filesystem::remove_all(test_path(dir.file("#data.pac#")));
    std::vector<std::string> args = c.args;
    args.push_back("data.pac");
    RunResult result = run(args);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(result.status, c.status) << what;
    EXPECT_EQ(result.err, console_text(c.err)) << what;
    // The expected standard output is one done line per written entry, in number order.
    std::string out;
    for (int i = 1; i <= 9; ++i) {
      bool written = std::count(c.written.begin(), c.written.end(), i) > 0;
      EXPECT_EQ(file_exists(entry_path(i, EXTENSIONS[i - 1])), written)
          << what << " " << i;
      if (written) {
        out += "#data.pac#" + SEP + "data" + std::to_string(i) + "." +
               EXTENSIONS[i - 1] + "を処理終了\n";
      }
    }
    EXPECT_EQ(result.out, console_text(out)) << what;
  }
}

TEST_F(Choose, ListingAndTestingTakeTheChoiceToo) {
  // Listing with *.ogg counts entries 3 and 5: 10 + 9 = 19 bytes.
  RunResult list = run({"-l", "-i", "*.ogg", "data.pac"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find(console_text("合計 2ファイル 19バイト")),
            std::string::npos)
      << list.out;
  EXPECT_EQ(list.out.find("data1.bmp"), std::string::npos);
  EXPECT_NE(list.out.find("data5.ogg"), std::string::npos);
  // Excluding all nine entries while testing still ends with status 0, unlike an include that
  // matches nothing.
  EXPECT_EQ(run({"-t", "-x", "1-9", "data.pac"}).status, 0);
}

// A damaged entry stops the archive even when it is not chosen: its
// number tells where.
TEST_F(Choose, ADamagedEntryLeftOutStillStops) {
  std::string archive = make_archive_of(contents);
  archive.back() ^= 0x55;  // the last entry's check value
  write_file(dir.file("data.pac"), archive);
  RunResult result = run({"-i", "1", "data.pac"});
  // Entry 1 is written before the damage in entry 9 stops the run with status 1; the message gives
  // zlib's words and the entry number.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            console_text("展開エラー（inflate関数）: incorrect data "
                         "check\n終了します。(in    9ファイル目)\n"));
  EXPECT_TRUE(file_exists(entry_path(1, "bmp")));
}

TEST_F(Choose, BadItemsAndOptionsThatDoNotGoTogetherAreUsageErrors) {
  // Each bad item or clash ends with status 2 and its message followed by USAGE, with nothing on
  // standard output and nothing written beside data.pac. "1,,2" holds an empty item, so the item
  // in its message is empty; 0 is refused because numbers start at 1.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-i", "5-3"},
       "qyMorvint: 5-3は番号、範囲（3-9、12-）、パターンのどれでも"
       "ありません\n"},
      {{"-x", "1,,2"},
       "qyMorvint: は番号、範囲（3-9、12-）、パターンのどれでも"
       "ありません\n"},
      {{"-i", "0"},
       "qyMorvint: 0は番号、範囲（3-9、12-）、パターンのどれでも"
       "ありません\n"},
      {{"-c", "-l"}, "qyMorvint: -cと-lは一緒に使えません\n"},
      {{"-c", "-o", "out"}, "qyMorvint: -cと-oは一緒に使えません\n"},
      {{"--stdout", "-n"}, "qyMorvint: --stdoutと-nは一緒に使えません\n"},
      {{"-c", "--backup"}, "qyMorvint: -cと--backupは一緒に使えません\n"},
      {{"-n", "--backup=simple"},
       "qyMorvint: -nと--backupは一緒に使えません\n"},
      {{"--sha256", "-t"}, "qyMorvint: --sha256と-tは一緒に使えません\n"},
      {{"--json"}, "qyMorvint: --jsonは-lか-tと一緒に使います\n"},
      {{"--backup=sometimes"},
       "qyMorvint: バックアップの方法sometimesはありません（none、simple、"
       "existing、numbered）\n"},
  };
  for (const auto& [args, err] : cases) {
    std::vector<std::string> all = args;
    all.push_back("data.pac");
    RunResult result = run(all);
    std::string what = testing::PrintToString(args);
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(result.err, console_text(err + USAGE)) << what;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"data.pac"})
        << what;
  }
}

// -c: the chosen entries' bytes one after another, in entry order and
// archive order, and nothing else.
TEST_F(Choose, StdoutCarriesTheChosenBytesAlone) {
  // The include applies to each archive. more.pac has only two entries, so 2,4-5 picks only "more
  // two" there, and the run still ends with 0.
  write_file(dir.file("more.pac"), make_archive_of({"more one", "more two"}));
  RunResult result = run({"-c", "-i", "2,4-5", "data.pac", "more.pac"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, contents[1] + contents[3] + contents[4] + "more two");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"data.pac", "more.pac"}));

  // Binary as it is: no line end is changed, on any system.
  std::string binary = "line\nend\r\n\x1a\0bytes" + random_bytes(100'000, 5);
  // The archive of line ends, control bytes and 100000 random bytes must come back through
  // --stdout byte for byte.
  write_file(dir.file("binary.pac"), make_archive_of({binary}));
  EXPECT_EQ(run({"--stdout", "binary.pac"}).out, binary);
}

TEST_F(Choose, NoClobberLeavesWhateverIsThere) {
  // A first extraction fills the folder; then entry 2 is edited and entry 4 removed.
  ASSERT_EQ(run({"-q", "data.pac"}).status, 0);
  write_file(entry_path(2, "dat"), "my translation");
  std::filesystem::remove(test_path(entry_path(4, "dat")));
  // Both spellings leave the edit in place, write the missing entry 4 and report the files they
  // did not write.
  for (const char* option : {"-n", "--no-clobber"}) {
    RunResult result = run({option, "data.pac"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(entry_path(2, "dat")), "my translation");
    EXPECT_EQ(read_file(entry_path(4, "dat")), "four");
    EXPECT_NE(result.out.find(console_text(
                  "data.pac：既にあるので書き込まなかったファイル ")),
              std::string::npos)
        << result.out;
  }
  // Now all nine files exist, so the count of files not written is 9.
  EXPECT_NE(run({"-n", "data.pac"})
                .out.find(console_text("書き込まなかったファイル 9\n")),
            std::string::npos);
  // Without an option, what differs is replaced, as always.
  EXPECT_EQ(run({"-q", "data.pac"}).status, 0);
  EXPECT_EQ(read_file(entry_path(2, "dat")), "two");
}

// --backup keeps a file that differs under GNU cp's names; a file that
// holds the entry already is left alone, and the packer leaves the backups
// out of a folder it packs.
TEST_F(Choose, BackupKeepsEditsUnderGnuNames) {
  ASSERT_EQ(run({"-q", "data.pac"}).status, 0);
  std::string two = entry_path(2, "dat");
  // Writes an edit over entry 2, extracts with args and checks that the entry is restored, the
  // edit having gone to a backup.
  auto edit_and_run = [&](const std::string& text,
                          std::vector<std::string> args) {
    write_file(two, text);
    args.push_back("data.pac");
    RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(two), "two");
  };
  // In order: a bare --backup with no numbered backups acts simple (~), and simple overwrites ~.
  // Then numbered and t add .~1~ and .~2~, a bare --backup sees numbered backups and adds .~3~,
  // and none replaces the file without a backup.
  edit_and_run("edit 1", {"-q", "--backup"});  // existing: none numbered yet
  EXPECT_EQ(read_file(two + "~"), "edit 1");
  edit_and_run("edit 2", {"-q", "--backup=simple"});
  EXPECT_EQ(read_file(two + "~"), "edit 2");
  edit_and_run("edit 3", {"-q", "--backup=numbered"});
  edit_and_run("edit 4", {"-q", "--backup=t"});
  EXPECT_EQ(read_file(two + ".~1~"), "edit 3");
  EXPECT_EQ(read_file(two + ".~2~"), "edit 4");
  edit_and_run("edit 5", {"-q", "--backup"});  // existing: numbered now
  EXPECT_EQ(read_file(two + ".~3~"), "edit 5");
  edit_and_run("edit 6", {"-q", "--backup=none"});
  EXPECT_FALSE(file_exists(two + ".~4~"));
  // Nine entries plus ~, .~1~, .~2~ and .~3~ make 13 files.
  EXPECT_EQ(list_dir(dir.file("#data.pac#")).size(), 9u + 4u);

  // Unchanged entries make no backup.
  EXPECT_EQ(run({"-q", "--backup=numbered", "data.pac"}).status, 0);
  EXPECT_EQ(list_dir(dir.file("#data.pac#")).size(), 9u + 4u);

  // The packer takes the nine entries and nothing else.
  RunResult packed =
      run_qymorvint_pack({"again.pac", "#data.pac#"}, dir.path());
  EXPECT_EQ(packed.status, 0) << packed.err;
  // The packer skips the four backups, so again.pac equals data.pac.
  EXPECT_EQ(read_file(dir.file("again.pac")), read_file(dir.file("data.pac")));
}

TEST_F(Choose, VersionControlChoosesForABareBackup) {
  ASSERT_EQ(run({"-q", "data.pac"}).status, 0);
  std::string two = entry_path(2, "dat");
  write_file(two, "edited");
  set_test_environment("VERSION_CONTROL", "numbered");
  RunResult result = run({"-q", "--backup", "data.pac"});
  // Cleared right after the run, so later tests see an empty variable, which choose_backup_control
  // treats like an unset one.
  set_test_environment("VERSION_CONTROL", "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(two + ".~1~"), "edited");
}

TEST_F(Choose, AFolderMeansEveryArchiveUnderIt) {
  std::string game = dir.file("game");
  // A nested layout: archive extensions match in any case, notes.txt is no archive, and the
  // archive inside #old.pac#, a folder named as extraction folders are, is not extracted.
  for (const char* folder :
       {"game", "game/bgm", "game/bgm/deep", "game/#old.pac#"})
    std::filesystem::create_directory(test_path(dir.file(folder)));
  write_file(dir.file("game/bgm/a.pac"), make_archive_of({"OggS a"}));
  write_file(dir.file("game/bgm/deep/B.PAC"), make_archive_of({"b"}));
  write_file(dir.file("game/top.pac"), make_archive_of({"top"}));
  write_file(dir.file("game/#old.pac#/x.pac"), make_archive_of({"old"}));
  write_file(dir.file("game/notes.txt"), "not an archive");

  RunResult result = run({"-q", "-o", "out", "game"});
  EXPECT_EQ(result.status, 0) << result.err;
  // With -o the subfolders are rebuilt under out with the game level dropped, and one-entry
  // archives give one-digit names.
  EXPECT_EQ(read_file(dir.file("out/bgm/#a.pac#/a1.ogg")), "OggS a");
  EXPECT_EQ(read_file(dir.file("out/bgm/deep/#B.PAC#/B1.dat")), "b");
  EXPECT_EQ(read_file(dir.file("out/#top.pac#/top1.dat")), "top");
  EXPECT_EQ(list_dir(dir.file("out")),
            (std::vector<std::string>{"#top.pac#", "bgm"}));

  // Each archive beside itself without -o, in byte order of the paths; a
  // pattern that chose entries in one archive only is no failure.
  RunResult list = run({"-l", "-i", "*.ogg", "game"});
  EXPECT_EQ(list.status, 0) << list.err;
  std::string archives;
  // Collects each archive's heading line from the listing to compare their order. at moves to the
  // newline, so the next search starts after it.
  for (size_t at = 0; (at = list.out.find(console_text("アーカイブ "), at)) !=
                      std::string::npos;) {
    size_t end = list.out.find('\n', at);
    archives += list.out.substr(at, end - at + 1);
    at = end;
  }
  // Byte order puts bgm/a.pac before bgm/deep/B.PAC ('a' < 'd'), and both before top.pac.
  EXPECT_EQ(archives,
            console_text("アーカイブ game" + SEP + "bgm" + SEP +
                         "a.pac\nアーカイブ game" + SEP + "bgm" + SEP + "deep" +
                         SEP + "B.PAC\nアーカイブ game" + SEP + "top.pac\n"));

  std::filesystem::create_directory(test_path(dir.file("empty")));
  // A folder holding no archive is a failure with status 1.
  RunResult empty = run({"empty"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err,
            console_text("emptyにはPACアーカイブ（.pac）がありません\n"));
}

// What --sha256 prints now, sha256sum -c checks later against what the
// extraction wrote: a name with a backslash is escaped as sha256sum does.
TEST_F(Choose, Sha256LinesVerifyAnExtraction) {
  // Runs only where paths use / and sha256sum exists.
  if (PATH_SEPARATOR != '/' ||
      std::system("command -v sha256sum >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no sha256sum here";
  }
  write_file(dir.file("back\\slash.pac"), make_archive_of({"a", "b"}));
  // --sha256 writes no files. data.pac gives 8 lines with entry 3 excluded, and back\slash.pac
  // gives 2, as it has no entry 3.
  RunResult sums =
      run({"--sha256", "-o", "out", "-x", "3", "data.pac", "back\\slash.pac"});
  EXPECT_EQ(sums.status, 0) << sums.err;
  EXPECT_EQ(sums.err, "");
  EXPECT_EQ(std::count(sums.out.begin(), sums.out.end(), '\n'), 8 + 2);
  EXPECT_FALSE(file_exists(dir.file("out")));
  write_file(dir.file("SUMS"), sums.out);
  // The real extraction must then match the sums, and changing one file must make the check fail.
  ASSERT_EQ(run({"-q", "-o", "out", "data.pac", "back\\slash.pac"}).status, 0);
  std::string check = "cd '" + dir.path() + "' && sha256sum -c --quiet SUMS";
  EXPECT_EQ(std::system(check.c_str()), 0);
  write_file(dir.file("out/#data.pac#/data2.dat"), "changed");
  EXPECT_NE(std::system((check + " >/dev/null 2>&1").c_str()), 0);
}

// --json: one object per chosen entry and one per archive, and nothing
// else on standard output; names that are no UTF-8 are escaped.
TEST_F(Choose, JsonLinesForScripts) {
  RunResult result = run({"-l", "--json", "-i", "1,3", "data.pac"});
  EXPECT_EQ(result.status, 0);
  std::string first = zlib_entry(contents[0]);
  // On Windows the separator in the path is a backslash, escaped in JSON as two. Size 6 is "BM
  // one", and offset 12 is where the first entry starts.
  std::string expected_start =
      "{\"archive\":\"data.pac\",\"number\":1,\"name\":\"data1.bmp\","
      "\"path\":\"#data.pac#" +
      std::string(SEP == "\\" ? "\\\\" : "/") +
      "data1.bmp\",\"size\":6,\"packed\":" + std::to_string(first.size()) +
      ",\"offset\":12,\"adler32\":\"";
  EXPECT_EQ(result.out.substr(0, expected_start.size()), expected_start)
      << result.out;
  // The check values: the stream's own Adler-32 trailer, and SHA-256.
  std::string trailer = first.substr(first.size() - 4);
  // The last four bytes of a zlib stream are its Adler-32 in big-endian order, so their hex in
  // order is the expected text.
  std::string adler_hex;
  for (unsigned char byte : trailer) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", byte);
    adler_hex += two;
  }
  EXPECT_NE(result.out.find("\"adler32\":\"" + adler_hex + "\""),
            std::string::npos);
  // SHA-256 of "BM one".
  EXPECT_NE(result.out.find("\"sha256\":"
                            "\"31802d247a17f57d0ecc8b3bfc742850f990476d4097144c"
                            "e27e38de450ece9c\""),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"number\":3,"), std::string::npos);
  EXPECT_EQ(result.out.find("\"number\":2,"), std::string::npos);
  // One summary object for the archive, counting its nine entries.
  EXPECT_NE(result.out.find("{\"archive\":\"data.pac\",\"entries\":9,\"whole\":"
                            "9,\"status\":\"ok\"}\n"),
            std::string::npos);
  size_t lines = std::count(result.out.begin(), result.out.end(), '\n');
  // Two entry objects and one archive object make three lines, each starting with {.
  EXPECT_EQ(lines, 3u);
  for (size_t at = 0; at < result.out.size();) {
    EXPECT_EQ(result.out[at], '{');
    at = result.out.find('\n', at) + 1;
  }
}

}  // namespace

}  // namespace qymorvint
