// The program as a user runs it: messages, files and exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// PATH_SEPARATOR as a one-character string, so the expected paths below match the separator the
// program prints on each platform.
const std::string SEP(1, PATH_SEPARATOR);
// Expected on stderr once each time an entry outgrows the output buffer; every test pairs it with
// one GROWN line on stdout.
const std::string BUFFER_FULL =
    "展開エラー（inflate関数）：出力バッファーが足りません。\n";
// Expected on stdout after each growth step of the buffer; count these lines to know how many
// growths a run needs.
const std::string GROWN = "主力バッファ+1MB\n";

// The stdout line expected after an entry's file is written; name is the path exactly as the
// program reports it, relative or absolute as the archive was given.
std::string written(const std::string& name) { return name + "を処理終了\n"; }

// The last line of a run that stops on a failed entry; callers pass the entry number already
// padded, e.g. "    4", to match the program's fixed-width field.
std::string stopped_at(const char* index) {
  return std::string("終了します。(in") + index + "ファイル目)\n";
}

// Entry file names for entries 1 to count with the given extension.
std::vector<std::string> numbered(const std::string& stem, int width, int count,
                                  const char* extension = "dat") {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    // Left-pads with zeros to width: width 3 and i = 7 give "007", so numbered("data", 2, 12) runs
    // from data01.dat to data12.dat; width must be at least the number of digits in count.
    number.insert(0, width - number.size(), '0');
    names.push_back(stem + number + "." + extension);
  }
  return names;
}

// The first two entries start with "BM" and "OggS" and get .bmp and .ogg, the third gets .dat; the
// bytes after the last entry must not turn into a fourth file.
TEST(Cli, ExtractsEveryEntryWithItsTypeAndGrowsTheBuffer) {
  TempDir dir;
  // The second entry is 4 + 1,572,860 = 1,572,864 bytes, large enough to need exactly one growth,
  // so one GROWN appears between the lines for data1.bmp and data2.ogg.
  std::vector<std::string> contents = {"BM" + random_bytes(5000, 1),
                                       "OggS" + random_bytes(1'572'860, 2),
                                       "plain data"};
  write_file(dir.file("data.pac"),
             make_archive_of(contents) + "bytes after the last entry");

  // Running twice over the same folder must give identical messages and status, so existing files
  // are overwritten, not reported or skipped.
  for (int run = 0; run < 2; ++run) {  // a second run replaces the files
    RunResult result = run_qymorvint({"data.pac"}, "", dir.path());
    std::string out_dir = "#data.pac#" + SEP;
    EXPECT_EQ(result.out, console_text(written(out_dir + "data1.bmp") + GROWN +
                                       written(out_dir + "data2.ogg") +
                                       written(out_dir + "data3.dat")));
    EXPECT_EQ(result.err, console_text(BUFFER_FULL));
    EXPECT_EQ(result.status, 0);
  }
  EXPECT_EQ(list_dir(dir.file("#data.pac#")),
            (std::vector<std::string>{"data1.bmp", "data2.ogg", "data3.dat"}));
  EXPECT_EQ(read_file(dir.file("#data.pac#" + SEP + "data1.bmp")), contents[0]);
  EXPECT_EQ(read_file(dir.file("#data.pac#" + SEP + "data2.ogg")), contents[1]);
  EXPECT_EQ(read_file(dir.file("#data.pac#" + SEP + "data3.dat")), contents[2]);
}

// Entry 1 (2,621,440 bytes) needs two growths; entries 2 and 3 (up to 3,000,000 bytes) then need
// none, which shows the grown buffer is kept, and entry 4 (3,500,000 bytes) needs one more.
TEST(Cli, KeepsTheGrownBufferForLaterEntries) {
  TempDir dir;
  std::string path = dir.file("music.pac");
  std::vector<std::string> contents = {random_bytes(2'621'440, 3), "tiny",
                                       std::string(3'000'000, 'q'),
                                       std::string(3'500'000, 'r')};
  write_file(path, make_archive_of(contents));
  RunResult result = run_qymorvint({path}, "", dir.path());
  // The archive is passed as an absolute path, so the folder is made beside it and the reported
  // names are absolute too.
  std::string prefix = dir.file("#music.pac#") + SEP + "music";
  EXPECT_EQ(result.out,
            console_text(GROWN + GROWN + written(prefix + "1.dat") +
                         written(prefix + "2.dat") + written(prefix + "3.dat") +
                         GROWN + written(prefix + "4.dat")));
  // Three error lines on stderr, one for each GROWN on stdout.
  EXPECT_EQ(result.err, console_text(BUFFER_FULL + BUFFER_FULL + BUFFER_FULL));
  EXPECT_EQ(result.status, 0);
  for (size_t i = 0; i < contents.size(); ++i) {
    EXPECT_EQ(read_file(prefix + std::to_string(i + 1) + ".dat"), contents[i])
        << i;
  }
}

// The digit width follows the entry count (1 to 9 entries: one digit, 12: two, 100: three); the
// cases show the stem is the archive name without its last four characters, and empty when the
// name has four or fewer.
TEST(Cli, NamesFollowTheEntryCountAndTheBaseName) {
  struct Case {
    const char* archive;
    int count;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"data.pac", 1, numbered("data", 1, 1)},
      {"data.pac", 9, numbered("data", 1, 9)},
      {"data.pac", 12, numbered("data", 2, 12)},
      {"data.pac", 100, numbered("data", 3, 100)},
      {"abcd", 2, numbered("", 1, 2)},
      {"abc", 5, numbered("", 1, 5)},
      {"a", 1, numbered("", 1, 1)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> contents;
    for (int i = 0; i < c.count; ++i)
      contents.push_back("entry " + std::to_string(i));
    write_file(dir.file(c.archive), make_archive_of(contents));
    RunResult result = run_qymorvint({c.archive}, "", dir.path());
    std::string out_dir = std::string("#") + c.archive + "#";
    EXPECT_EQ(result.status, 0) << c.archive << " " << c.count;
    // The archive's folder is the only thing created beside it, for every name length.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{out_dir, c.archive}));
    EXPECT_EQ(list_dir(dir.file(out_dir)), c.files)
        << c.archive << " " << c.count;
    // The last numbered file holds the last entry, so numbering follows entry order.
    EXPECT_EQ(read_file(dir.file(out_dir + SEP + c.files.back())),
              "entry " + std::to_string(c.count - 1));
  }
}

// In each case the entries before the failing one are written and reported, then the stop line
// names the failing entry and the status is 1; with nothing to report the status is 0.
TEST(Cli, StopsAtTheFirstEntryThatFails) {
  std::string good = zlib_entry("good entry");
  std::string damaged = zlib_entry("damaged entry");
  // Flipping a bit in the last byte spoils the Adler-32 checksum that ends a zlib stream, so
  // inflate fails only at the end, after the data itself decoded.
  damaged.back() ^= 0x40;
  struct Case {
    const char* what;
    std::string archive;
    int written_before;
    std::string err;
  };
  const Case cases[] = {
      {"count 0", make_archive({}, 0), 0, ""},
      {"count larger than stored", make_archive({good, good, good}, 5), 3,
       stopped_at("    4")},
      {"count 2^32 - 1", make_archive({good, good}, 4294967295u), 2,
       stopped_at("    3")},
      {"damaged third entry", make_archive({good, good, damaged}, 3), 2,
       "展開エラー（inflate関数）: incorrect data check\n" +
           stopped_at("    3")},
      {"cut inside the second entry",
       make_archive({good, good.substr(0, 5)}, 2), 1, stopped_at("    2")},
      {"garbage for an entry", make_archive({good, "not zlib data"}, 2), 1,
       "展開エラー（inflate関数）: incorrect header check\n" +
           stopped_at("    2")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("x.pac"), c.archive);
    RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    // An empty expected stderr means success; any error text means status 1.
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1) << c.what;
    std::vector<std::string> files = list_dir(dir.file("#x.pac#"));
    EXPECT_EQ(files.size(), static_cast<size_t>(c.written_before)) << c.what;
    std::string out;
    for (const std::string& file : files) {
      EXPECT_EQ(read_file(dir.file("#x.pac#" + SEP + file)), "good entry")
          << c.what;
      out += written("#x.pac#" + SEP + file);
    }
    EXPECT_EQ(result.out, console_text(out)) << c.what;
  }
}

// Each input is refused with its message on stdout rather than stderr, status 1, and no output
// folder made.
TEST(Cli, RejectsWhatIsNoArchive) {
  std::string entries = zlib_entry("entry");
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"PACK", "PACK" + le32(1) + le32(3) + entries,
       "は対応していないファイルです。強制終了します\n"},
      {"executable", "MZ\x90" + std::string(200, '\0'),
       "は対応していないファイルです。強制終了します\n"},
      {"empty file", "", "は対応していないファイルです。強制終了します\n"},
      {"cut header", std::string("PAC\0\1\0\0\0\3", 9),
       "は対応していないファイルです。強制終了します\n"},
      {"version 2", make_archive({entries}, 1, 2),
       "はヴァージョンが違い対応していないファイルです。強制終了します\n"},
      {"version 4", make_archive({entries}, 1, 4),
       "はヴァージョンが違い対応していないファイルです。強制終了します\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("in.pac"), c.bytes);
    RunResult result = run_qymorvint({"in.pac"}, "", dir.path());
    EXPECT_EQ(result.out, console_text(std::string("in.pac") + c.message))
        << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.pac"}))
        << c.what;
  }
}

// The first run names an archive that does not exist; the second names a folder whose name ends in
// .pac, which is searched rather than opened.
TEST(Cli, ReportsAnArchiveThatCannotBeOpenedWithTheSystemsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("folder.pac"));
  RunResult result = run_qymorvint({"missing.pac"}, "\n", dir.path());
  std::string first =
      console_text("missing.pacのオープンに失敗しました。終了します\n");
  ASSERT_EQ(result.out.substr(0, first.size()), first);
  // The reason follows in the system's words, in a frame of its own, and
  // in the user's language (never as question marks for a Japanese one).
  EXPECT_EQ(result.out.substr(first.size()), console_text(no_file_reason()));
  // A reason the console cannot show would come out as '?', so no '?' may appear anywhere in
  // stdout.
  EXPECT_EQ(result.out.find('?'), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 1);

  // A folder is searched for archives: this one holds none.
  result = run_qymorvint({"folder.pac"}, "\n", dir.path());
  EXPECT_EQ(result.err,
            console_text("folder.pacにはPACアーカイブ（.pac）がありません\n"));
  EXPECT_EQ(result.status, 1);
  // An empty folder search creates nothing.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"folder.pac"}));
}

// A plain file already holding the output folder's name stops the run before any entry is written,
// and the file is left unchanged.
TEST(Cli, RefusesAnOutputFolderThatIsNoFolder) {
  TempDir dir;
  write_file(dir.file("x.pac"), make_archive_of({"one", "two"}));
  write_file(dir.file("#x.pac#"), "a file where the directory should be");
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  EXPECT_EQ(result.err,
            console_text("#x.pac#はフォルダではないので、展開できません。"
                         "終了します。\n"));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file(dir.file("#x.pac#")),
            "a file where the directory should be");
}

// With no argument the program prompts on stdin; blank lines are skipped until input ends,
// surrounding blanks, a carriage return and enclosing quotes are removed, and input that ends with
// no name gives status 1.
TEST(Cli, AsksForTheArchiveWithoutAnArgument) {
  const std::string prompt = "アーカイブを指定して下さい。：";
  struct Case {
    std::string input;
    std::string out_after_prompt;
    int status;
  };
  const Case cases[] = {
      {"\n\n  my data.pac \r\n",
       written("#my data.pac#" + SEP + "my data1.dat"), 0},
      {"\"my data.pac\"\n", written("#my data.pac#" + SEP + "my data1.dat"), 0},
      {"other.pac\n",
       "other.pacのオープンに失敗しました。終了します\n" + no_file_reason(), 1},
      {"", "アーカイブが指定されませんでした。終了します\n", 1},
      {" \n\r\n", "アーカイブが指定されませんでした。終了します\n", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("my data.pac"), make_archive_of({"entry"}));
    RunResult result = run_qymorvint({}, c.input, dir.path());
    // The prompt ends without a newline, so the reply's message follows it directly in stdout.
    EXPECT_EQ(result.out, console_text(prompt + c.out_after_prompt)) << c.input;
    EXPECT_EQ(result.status, c.status) << c.input;
  }
}

}  // namespace

}  // namespace qymorvint
