// The extractor's command line: options, several archives, listing,
// testing, an output folder, quiet runs and usage errors.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// PATH_SEPARATOR as a one-character string, for building the expected folder paths.
const std::string SEP(1, PATH_SEPARATOR);
// Appended to every usage error on stderr, after the line naming the bad argument.
const std::string USAGE =
    "使い方: qyMorvint [オプション]... [アーカイブ]...（--helpで説明を表示）\n";

// Options and archives may be mixed in any order; short options combine (-tqk), -o takes its value
// attached or as the next argument, long options accept unambiguous prefixes (--li, --q, --vers),
// "--" ends options, and a lone "-" is an archive.
TEST(ParseExtractCommand, SortsOptionsFromArchives) {
  struct Case {
    std::vector<std::string> args;
    CommandAction action;
    ExtractMode mode;
    std::string output;
    bool quiet, keep_going;
    std::vector<std::string> archives;
  };
  // With --help after an archive the action is ACTION_HELP, yet the archive is still collected.
  const Case cases[] = {
      {{"a.pac"}, ACTION_RUN, MODE_EXTRACT, "", false, false, {"a.pac"}},
      {{"-l", "a.pac", "b.pac"},
       ACTION_RUN,
       MODE_LIST,
       "",
       false,
       false,
       {"a.pac", "b.pac"}},
      {{"a.pac", "--test"}, ACTION_RUN, MODE_TEST, "", false, false, {"a.pac"}},
      {{"-tqk", "a.pac"}, ACTION_RUN, MODE_TEST, "", true, true, {"a.pac"}},
      {{"-o", "out", "a.pac"},
       ACTION_RUN,
       MODE_EXTRACT,
       "out",
       false,
       false,
       {"a.pac"}},
      {{"-oout", "a.pac"},
       ACTION_RUN,
       MODE_EXTRACT,
       "out",
       false,
       false,
       {"a.pac"}},
      {{"-qo", "out", "a.pac"},
       ACTION_RUN,
       MODE_EXTRACT,
       "out",
       true,
       false,
       {"a.pac"}},
      {{"--output=out", "a.pac"},
       ACTION_RUN,
       MODE_EXTRACT,
       "out",
       false,
       false,
       {"a.pac"}},
      {{"--output", "out", "a.pac"},
       ACTION_RUN,
       MODE_EXTRACT,
       "out",
       false,
       false,
       {"a.pac"}},
      {{"--li", "--keep", "--q", "a.pac"},
       ACTION_RUN,
       MODE_LIST,
       "",
       true,
       true,
       {"a.pac"}},
      {{"--", "-x.pac", "--list"},
       ACTION_RUN,
       MODE_EXTRACT,
       "",
       false,
       false,
       {"-x.pac", "--list"}},
      {{"-", "a.pac"},
       ACTION_RUN,
       MODE_EXTRACT,
       "",
       false,
       false,
       {"-", "a.pac"}},
      {{}, ACTION_RUN, MODE_EXTRACT, "", false, false, {}},
      {{"-q"}, ACTION_RUN, MODE_EXTRACT, "", true, false, {}},
      {{"a.pac", "--help"},
       ACTION_HELP,
       MODE_EXTRACT,
       "",
       false,
       false,
       {"a.pac"}},
      {{"--vers"}, ACTION_VERSION, MODE_EXTRACT, "", false, false, {}},
  };
  // The argument list is printed with each failure so the failing case can be told apart.
  for (const Case& c : cases) {
    ExtractCommand command = parse_extract_command(c.args);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(command.action, c.action) << what;
    EXPECT_EQ(command.options.mode, c.mode) << what;
    EXPECT_EQ(command.options.output_directory, c.output) << what;
    EXPECT_EQ(command.options.quiet, c.quiet) << what;
    EXPECT_EQ(command.options.keep_going, c.keep_going) << what;
    EXPECT_EQ(command.archives, c.archives) << what;
  }
}

// -b and --base take a value attached or as the next argument, -0 to -9 and --level set the level,
// which stays -1 when not given; the first non-option is the output archive and the rest are
// inputs.
TEST(ParsePackCommand, TakesBaseAndLevel) {
  struct Case {
    std::vector<std::string> args;
    CommandAction action;
    std::string base;
    int level;
    std::string output;
    std::vector<std::string> inputs;
  };
  // After "--" a name starting with a dash, here "-a", counts as an input.
  const Case cases[] = {
      {{"o.pac", "a", "b"}, ACTION_RUN, "", -1, "o.pac", {"a", "b"}},
      {{"-9", "o.pac", "a"}, ACTION_RUN, "", 9, "o.pac", {"a"}},
      {{"-b", "old.pac", "-1", "o.pac", "dir"},
       ACTION_RUN,
       "old.pac",
       1,
       "o.pac",
       {"dir"}},
      {{"--base=old.pac", "--level", "0", "o.pac", "a"},
       ACTION_RUN,
       "old.pac",
       0,
       "o.pac",
       {"a"}},
      {{"-bold.pac", "--level=7", "o.pac", "a"},
       ACTION_RUN,
       "old.pac",
       7,
       "o.pac",
       {"a"}},
      {{"o.pac", "--", "-a"}, ACTION_RUN, "", -1, "o.pac", {"-a"}},
  };
  for (const Case& c : cases) {
    PackCommand command = parse_pack_command(c.args);
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(command.action, c.action) << what;
    EXPECT_EQ(command.options.base, c.base) << what;
    EXPECT_EQ(command.options.level, c.level) << what;
    EXPECT_EQ(command.output, c.output) << what;
    EXPECT_EQ(command.inputs, c.inputs) << what;
  }
}

// Usage errors through both programs: a message naming the argument, the
// usage line, exit status 2, nothing done.
TEST(UsageErrors, NameTheArgumentAndDoNothing) {
  // The packer's usage line, which names the output archive before the input files.
  const std::string PACK_USAGE =
      "使い方: qyMorvint-pack [オプション]... 出力.pac ファイル..."
      "（--helpで説明を表示）\n";
  struct Case {
    bool pack;
    std::vector<std::string> args;
    std::string err;
  };
  // In a combined group only the unknown letter is named (-lz gives -z); a flag given a value is
  // unknown as a whole; an empty --output= counts as missing; level 10 is out of range; an output
  // with no inputs gives only the usage line.
  const Case cases[] = {
      {false, {"-y", "a.pac"}, "qyMorvint: -yというオプションはありません\n"},
      {false,
       {"a.pac", "--bogus"},
       "qyMorvint: --bogusというオプションはありません\n"},
      {false, {"-lz", "a.pac"}, "qyMorvint: -zというオプションはありません\n"},
      {false,
       {"--list=yes", "a.pac"},
       "qyMorvint: --list=yesというオプションはありません\n"},
      {false, {"a.pac", "-o"}, "qyMorvint: オプション-oには引数が必要です\n"},
      {false,
       {"a.pac", "--output"},
       "qyMorvint: オプション--outputには引数が必要です\n"},
      {false,
       {"--output=", "a.pac"},
       "qyMorvint: オプション--outputには引数が必要です\n"},
      {true,
       {"-x", "o.pac", "a.pac"},
       "qyMorvint-pack: -xというオプションはありません\n"},
      {true,
       {"--level", "10", "o.pac", "a.pac"},
       "qyMorvint-pack: 圧縮レベル10は0から9までの数です\n"},
      {true, {"-b"}, "qyMorvint-pack: オプション-bには引数が必要です\n"},
      {true, {"o.pac"}, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("a.pac"), make_archive_of({"entry"}));
    // The packer is run without stdin input, the extractor with empty input.
    RunResult result = c.pack ? run_qymorvint_pack(c.args, dir.path())
                              : run_qymorvint(c.args, "", dir.path());
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(result.err, console_text(c.err + (c.pack ? PACK_USAGE : USAGE)))
        << what;
    EXPECT_EQ(result.out, "") << what;
    // A usage error leaves the folder holding only a.pac.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.pac"}) << what;
  }
}

// Each test gets a fresh folder with three archives; -x.pac has a leading dash so it can be named
// only after "--".
class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("data.pac"), make_archive_of(contents));
    write_file(dir.file("voice.pac"), make_archive_of({"RIFF voice"}));
    write_file(dir.file("-x.pac"), make_archive_of({"dash"}));
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_qymorvint(args, "", dir.path());
  }
  TempDir dir;
  // The first entry starts with "BM", so it lists as .bmp; the 70,000 random bytes barely
  // compress, so its packed size differs clearly from the others.
  std::vector<std::string> contents = {"BM bitmap", "plain",
                                       random_bytes(70'000, 4)};
};

// Builds one expected listing row: the number left-aligned in five columns, then the size and the
// length of zlib_entry(content) right-aligned in twelve, then the name; for "plain" the size
// column holds 5.
std::string list_line(unsigned number, const std::string& content,
                      const char* name) {
  char line[200];
  std::snprintf(line, sizeof(line), "%-5u %12zu %12zu %s\n", number,
                content.size(), zlib_entry(content).size(), name);
  return line;
}

// Sizes add up to 9 + 5 + 70,000 = 70,014 bytes; the packed total is the sum of the zlib_entry
// lengths of the three contents.
TEST_F(CommandLine, ListsWithoutWriting) {
  size_t packed = 0;
  for (const std::string& content : contents)
    packed += zlib_entry(content).size();
  const std::string heading = " 番号         サイズ   圧縮サイズ 名前\n";
  // The short and the long spelling must give the same output.
  for (const char* option : {"-l", "--list"}) {
    RunResult result = run({option, "data.pac", "voice.pac"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              console_text("アーカイブ data.pac\n" + heading +
                           list_line(1, contents[0], "data1.bmp") +
                           list_line(2, contents[1], "data2.dat") +
                           list_line(3, contents[2], "data3.dat") +
                           "合計 3ファイル 70014バイト（圧縮 " +
                           std::to_string(packed) +
                           "バイト）\n"
                           "アーカイブ voice.pac\n" +
                           heading + list_line(1, "RIFF voice", "voice1.wav") +
                           "合計 1ファイル 10バイト（圧縮 " +
                           std::to_string(zlib_entry("RIFF voice").size()) +
                           "バイト）\n"));
    // Listing creates no output folder.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"-x.pac", "data.pac", "voice.pac"}));
  }
}

// Testing prints one summary line per archive; with -q a fully good archive prints nothing at all,
// and no folder is made either way.
TEST_F(CommandLine, TestsWithoutWriting) {
  RunResult result = run({"-t", "data.pac", "voice.pac"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, console_text("data.pacの3ファイルはすべて正常です\n"
                                     "voice.pacの1ファイルはすべて正常です\n"));
  EXPECT_EQ(result.err, "");
  RunResult quiet = run({"-tq", "data.pac"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"-x.pac", "data.pac", "voice.pac"}));
}

// The output folder is removed before each spelling, so every run must create it again; messages
// report paths beneath it.
TEST_F(CommandLine, PutsTheFolderIntoTheOutputDirectory) {
  const std::vector<std::string> spellings[] = {
      {"-o", "out"}, {"-oout"}, {"--output=out"}, {"--output", "out"}};
  for (const auto& spelling : spellings) {
    std::filesystem::remove_all(dir.file("out"));
    std::vector<std::string> args = spelling;
    args.push_back("data.pac");
    RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string folder = "out" + SEP + "#data.pac#";
    EXPECT_EQ(result.out, console_text(folder + SEP + "data1.bmpを処理終了\n" +
                                       folder + SEP + "data2.datを処理終了\n" +
                                       folder + SEP + "data3.datを処理終了\n"));
    EXPECT_EQ(read_file(dir.file(folder + SEP + "data3.dat")), contents[2]);
  }
  // Missing parents are made.
  std::string deep = "a" + SEP + "b" + SEP + "c";
  // Output to a/b/c succeeds although none of the three folders exists yet.
  EXPECT_EQ(run({"-q", "-o", deep, "voice.pac"}).status, 0);
  EXPECT_EQ(
      read_file(dir.file(deep + SEP + "#voice.pac#" + SEP + "voice1.wav")),
      "RIFF voice");
}

// Quiet drops the progress lines, but the open failure and its reason stay on stdout and the
// status is still 1.
TEST_F(CommandLine, QuietKeepsOnlyFailures) {
  RunResult result = run({"-q", "data.pac", "missing.pac"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            console_text("missing.pacのオープンに失敗しました。終了します\n" +
                         no_file_reason()));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(dir.file("#data.pac#" + SEP + "data2.dat")), "plain");
}

// Archives are handled in order and a failure does not stop the ones after it; the status is 1
// when any archive failed.
TEST_F(CommandLine, EachArchiveInTurnWhateverFailsBetween) {
  write_file(dir.file("bad.pac"), "PACK");
  RunResult result =
      run({"missing.pac", "data.pac", "bad.pac", "--", "-x.pac"});
  EXPECT_EQ(result.status, 1);
  std::string data = "#data.pac#" + SEP + "data";
  EXPECT_EQ(result.out,
            console_text("missing.pacのオープンに失敗しました。終了します\n" +
                         no_file_reason() + data + "1.bmpを処理終了\n" + data +
                         "2.datを処理終了\n" + data +
                         "3.datを処理終了\n"
                         "bad.pacは対応していないファイルです。強制終了します\n"
                         "#-x.pac#" +
                         SEP + "-x1.datを処理終了\n"));
  EXPECT_EQ(read_file(dir.file("#-x.pac#" + SEP + "-x1.dat")), "dash");
  // Alone and well, the exit status is 0.
  EXPECT_EQ(run({"-q", "data.pac", "voice.pac"}).status, 0);
}

// The help text, with status 0, must mention each option and an example run; every option is
// looked for in console encoding.
TEST_F(CommandLine, HelpNamesEveryOptionWithAnExample) {
  RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"-l, --list", "-t, --test", "-o, --output=DIR", "-q, --quiet",
        "-k, --keep-going", "--help", "--version", "--  ", "例: qyMorvint"}) {
    EXPECT_NE(help.out.find(console_text(option)), std::string::npos) << option;
  }
}

}  // namespace

// The wait at the end: only when the console window is the program's own,
// as when archives are dropped on its icon.
TEST(ConsoleWindow, WaitsOnlyWhenTheConsoleIsTheProgramsOwn) {
  // facts holds whether input and output are the console and the number of processes attached to
  // it.
  struct Case {
    ConsoleFacts facts;
    bool waits;
  };
  // Among these cases only console input and output with a single attached process make the
  // program wait.
  const Case cases[] = {
      {{true, true, 1}, true},    // double click, or a drop on the icon
      {{true, true, 2}, false},   // a command prompt shares it
      {{true, true, 3}, false},   // a batch file in a command prompt
      {{false, true, 1}, false},  // input from a pipe or a file
      {{true, false, 1}, false},  // output to a pipe or a file
      {{true, true, 0}, false},   // no console windows (Linux)
  };
  for (const Case& c : cases) {
    // On failure the three facts are printed together to name the case.
    EXPECT_EQ(console_is_programs_own(c.facts), c.waits)
        << c.facts.input_is_console << c.facts.output_is_console
        << c.facts.processes;
  }
}

}  // namespace qymorvint
