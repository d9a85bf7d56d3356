// What Linux lets a test arrange: links, FIFOs and files planted where the
// programs write, signals, limits on files and memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "pac/index.h"
#include "platform/platform.h"
#include "platform_config.h"
#include "test_support.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

TEST(PosixPaths, OnlyTheSlashSeparates) {
  EXPECT_EQ(base_name_offset("games/sample/data.pac"), 13u);
  EXPECT_EQ(base_name_offset("/data.pac"), 1u);
  EXPECT_EQ(base_name_offset("back\\slash.pac"), 0u);
  EXPECT_EQ(base_name_offset("data.pac"), 0u);
}

bool is_temp_name(const std::string& name) {
  return name.rfind(".qyMorvint-", 0) == 0 && name.size() == 31 &&
         name.substr(27) == ".tmp";
}

std::vector<std::string> temp_files(const std::string& dir) {
  std::vector<std::string> temps;
  for (const std::string& name : list_dir(dir)) {
    if (is_temp_name(name)) temps.push_back(name);
  }
  return temps;
}

bool is_regular(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A stranger's link, FIFO or file under a name the programs write: the
// thing it points to stays untouched, the program never hangs, and the
// name ends up holding the program's own whole file.
TEST(PlantedNames, AreReplacedNeverFollowed) {
  enum Plant { LINK, DANGLING_LINK, FIFO };
  struct Case {
    const char* what;
    Plant plant;
    const char* name;  // relative to the working directory
    bool pack;         // the packer writes out.pac; else the extractor runs
    std::vector<std::string> extra_args;
    int status;
    const char* final_name;  // holds the program's file afterwards, or ""
  };
  const Case cases[] = {
      {"link at an entry",
       LINK,
       "#x.pac#/x1.dat",
       false,
       {},
       0,
       "#x.pac#/x1.dat"},
      {"dangling link at an entry",
       DANGLING_LINK,
       "#x.pac#/x1.dat",
       false,
       {},
       0,
       "#x.pac#/x1.dat"},
      {"FIFO at an entry",
       FIFO,
       "#x.pac#/x1.dat",
       false,
       {},
       0,
       "#x.pac#/x1.dat"},
      {"link at the old temporary name",
       LINK,
       "#x.pac#/x1.dat.part",
       false,
       {},
       0,
       "#x.pac#/x1.dat"},
      {"FIFO at the old temporary name",
       FIFO,
       "#x.pac#/x1.dat.part",
       false,
       {},
       0,
       "#x.pac#/x1.dat"},
      {"link at the damaged entry's name",
       LINK,
       "#x.pac#/x2.dat.damaged",
       false,
       {"-k"},
       1,
       "#x.pac#/x2.dat.damaged"},
      {"link in place of the folder", LINK, "#x.pac#", false, {}, 1, ""},
      {"link at the packer's output", LINK, "out.pac", true, {}, 0, "out.pac"},
      {"FIFO at the packer's output", FIFO, "out.pac", true, {}, 0, "out.pac"},
      {"link at the packer's old temporary name",
       LINK,
       "out.pac.part",
       true,
       {},
       0,
       "out.pac"},
  };
  std::string second = random_bytes(40'000, 3);
  std::string damaged_second = zlib_entry(second);
  damaged_second[damaged_second.size() / 2] ^= 0x55;
  for (const Case& c : cases) {
    TempDir dir;
    TempDir outside;
    std::string target = outside.file("precious");
    write_file(target, "not yours");
    fs::create_directory(outside.file("folder"));
    write_file(
        dir.file("x.pac"),
        c.extra_args.empty()
            ? make_archive_of({"first entry", second})
            : make_archive({zlib_entry("first entry"), damaged_second}, 2));
    write_file(dir.file("in.dat"), "packed entry");
    if (std::string(c.name).find('/') != std::string::npos)
      fs::create_directory(dir.file("#x.pac#"));
    std::string planted = dir.file(c.name);
    switch (c.plant) {
      case LINK:
        fs::create_symlink(
            std::string(c.name) == "#x.pac#" ? outside.file("folder") : target,
            planted);
        break;
      case DANGLING_LINK:
        fs::create_symlink(outside.file("created?"), planted);
        break;
      case FIFO:
        ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        break;
    }
    std::vector<std::string> args = c.extra_args;
    args.push_back("x.pac");
    RunLimits limits;
    limits.kill_after_ms = 10'000;  // a hang fails the case, not the suite
    RunResult result =
        c.pack ? run_qymorvint_pack({"out.pac", "in.dat"}, dir.path())
               : run_qymorvint(args, "", dir.path(), limits);
    EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.err;
    EXPECT_EQ(read_file(target), "not yours") << c.what;
    EXPECT_EQ(list_dir(outside.path()),
              (std::vector<std::string>{"folder", "precious"}))
        << c.what;
    EXPECT_TRUE(list_dir(outside.file("folder")).empty()) << c.what;
    if (*c.final_name) {
      EXPECT_TRUE(is_regular(dir.file(c.final_name))) << c.what;
    }
    if (c.pack) {
      EXPECT_EQ(read_file(dir.file("out.pac")),
                make_archive_of({"packed entry"}))
          << c.what;
    } else if (c.status == 0) {
      EXPECT_EQ(read_file(dir.file("#x.pac#/x1.dat")), "first entry") << c.what;
    }
    EXPECT_TRUE(temp_files(dir.path()).empty()) << c.what;
  }
}

TEST(PlantedNames, TheOutputFolderNamedInAMessageWhenNoFolder) {
  TempDir dir;
  TempDir outside;
  write_file(dir.file("x.pac"), make_archive_of({"entry"}));
  fs::create_symlink(outside.path(), dir.file("#x.pac#"));
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  EXPECT_EQ(result.err,
            "#x.pac#はフォルダではないので、展開できません。終了します。\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(list_dir(outside.path()).empty());
}

ino_t inode_of(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A second run over the same archive leaves the files that already hold
// their entry as they are; a file that differs, even only in its length,
// is replaced, and a file linked from elsewhere is never written into.
TEST(Rerun, LeavesWhatIsAlreadyThereAndReplacesWhatDiffers) {
  TempDir dir;
  TempDir outside;
  std::vector<std::string> contents = {"same", random_bytes(3'000'000, 1),
                                       "changes", "grows", "shrinks", ""};
  write_file(dir.file("x.pac"), make_archive_of(contents));
  ASSERT_EQ(run_qymorvint({"-q", "x.pac"}, "", dir.path()).status, 0);
  auto entry = [&](int i) {
    return dir.file("#x.pac#/x" + std::to_string(i) + ".dat");
  };
  std::vector<ino_t> before;
  for (int i = 1; i <= 6; ++i) before.push_back(inode_of(entry(i)));
  write_file(entry(3), "CHANGES");
  write_file(entry(4), "grow");
  write_file(entry(5), "shrinks and more");
  // Entry 1 is also linked from outside; entry 2's link outside differs.
  fs::create_hard_link(entry(1), outside.file("one"));
  fs::remove(entry(2));
  write_file(outside.file("two"), "not the entry");
  fs::create_hard_link(outside.file("two"), entry(2));
  before[1] = inode_of(entry(2));

  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(read_file(entry(i)), contents[i - 1]) << i;
    bool kept = i == 1 || i == 6;
    EXPECT_EQ(inode_of(entry(i)) == before[i - 1], kept) << i;
  }
  EXPECT_EQ(read_file(outside.file("two")), "not the entry");
  EXPECT_TRUE(temp_files(dir.file("#x.pac#")).empty());
}

TEST(ConcurrentRuns, EachFinishesWithWholeFiles) {
  TempDir dir;
  std::vector<std::string> contents;
  for (int i = 0; i < 30; ++i) contents.push_back(random_bytes(20'000 + i, i));
  write_file(dir.file("x.pac"), make_archive_of(contents));
  std::string program = g_test_binary_dir + "qyMorvint";
  if (program[0] != '/') program = fs::current_path().string() + "/" + program;
  for (int round = 0; round < 20; ++round) {
    RunResult result =
        run_program("/bin/sh",
                    {"-c",
                     "\"$0\" -q x.pac & a=$!; \"$0\" -q x.pac & b=$!; "
                     "wait $a && wait $b",
                     program},
                    "", dir.path(), RunLimits());
    ASSERT_EQ(result.status, 0) << round << result.err;
    std::vector<std::string> files = list_dir(dir.file("#x.pac#"));
    ASSERT_EQ(files.size(), contents.size()) << round;
    for (size_t i = 0; i < contents.size(); ++i) {
      ASSERT_EQ(read_file(dir.file("#x.pac#/" + files[i])), contents[i])
          << round;
    }
  }
}

// The wait for Enter after an archive that does not open is for a person at
// a terminal: with standard input a pipe that stays open, it does not wait.
TEST(OpenFailure, WaitsOnlyAtATerminal) {
  TempDir dir;
  std::string program = g_test_binary_dir + "qyMorvint";
  if (program[0] != '/') program = fs::current_path().string() + "/" + program;
  auto start = std::chrono::steady_clock::now();
  RunResult result = run_program(
      "/bin/sh",
      {"-c",
       "mkfifo in && { sleep 10 >in & } && \"$0\" missing.pac <in; "
       "status=$?; kill $! 2>/dev/null; exit $status",
       program},
      "", dir.path(), RunLimits());
  double seconds = std::chrono::duration<double>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  EXPECT_EQ(result.status, 1);
  EXPECT_LT(seconds, 5.0);
}

TEST(LongNames, AnArchiveNameWhoseEntryNamesFitExtracts) {
  // "#" + name + "#" and stem + "1.dat" must fit the 255 bytes of a name;
  // the temporary names are short whatever the archive's name.
  for (size_t length : {250, 251, 252, 253}) {
    TempDir dir;
    std::string name = std::string(length - 4, 'n') + ".pac";
    write_file(dir.file(name), make_archive_of({"entry"}));
    RunResult result = run_qymorvint({name}, "", dir.path());
    EXPECT_EQ(result.status, 0) << length << result.err;
    EXPECT_EQ(read_file(dir.file("#" + name + "#/" +
                                 std::string(length - 4, 'n') + "1.dat")),
              "entry")
        << length;
  }
  TempDir dir;
  std::string name = std::string(250, 'n') + ".pac";  // "#name#" is too long
  write_file(dir.file(name), make_archive_of({"entry"}));
  RunResult result = run_qymorvint({name}, "", dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "フォルダ#" + name +
                            "#を作成できませんでした。終了します。\n（原因：" +
                            std::strerror(ENAMETOOLONG) + "）\n");
}

// Write faults that Linux lets a test make.
class PosixFaults : public testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("x.pac"), make_archive_of(contents));
    fs::create_directory(dir.file("#x.pac#"));
  }
  std::string entry(const char* name) const {
    return dir.file("#x.pac#") + "/" + name;
  }
  std::vector<std::string> files() const {
    return list_dir(dir.file("#x.pac#"));
  }

  TempDir dir;
  std::vector<std::string> contents = {"first", random_bytes(300'000, 5),
                                       "third"};
};

TEST_F(PosixFaults, AWriteCutShortByTheFileSizeLimit) {
  RunLimits limits;
  limits.file_size = 100'000;
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path(), limits);
  EXPECT_EQ(result.err, std::string("#x.pac#/x2.datの展開に失敗しました。") +
                            "終了します。\n（原因：" + std::strerror(EFBIG) +
                            "）\n");
  EXPECT_EQ(result.out, "#x.pac#/x1.datを処理終了\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"x1.dat"}));
}

// After a write failure the entries after it are not decoded to their end:
// the stop is seen inside the long entry being decoded (16 GiB here, a
// long while to decode), at its next piece.
TEST_F(PosixFaults, AWriteFailureStopsTheLongEntryBeingDecoded) {
  write_file(dir.file("long.pac"),
             make_archive({zlib_entry(random_bytes(300'000, 5)),
                           zero_entry(uint64_t{16} << 30)},
                          2));
  RunLimits limits;
  limits.file_size = 100'000;
  limits.kill_after_ms = 120'000;
  auto start = std::chrono::steady_clock::now();
  RunResult result = run_qymorvint({"long.pac"}, "", dir.path(), limits);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.err,
            std::string("#long.pac#/long1.datの展開に失敗しました。") +
                "終了します。\n（原因：" + std::strerror(EFBIG) + "）\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(list_dir(dir.file("#long.pac#")), std::vector<std::string>());
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(PosixFaults, AnEntryNameTakenByADirectory) {
  fs::create_directory(entry("x2.dat"));
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  EXPECT_EQ(result.err, std::string("#x.pac#/x2.datの展開に失敗しました。") +
                            "終了します。\n（原因：" + std::strerror(EISDIR) +
                            "）\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"x1.dat", "x2.dat"}));
  EXPECT_TRUE(list_dir(entry("x2.dat")).empty());
}

// True when the process holds a temporary file open in folder: an unnamed
// one (which /proc shows as deleted) or a named one.
bool writing_in(int pid, const std::string& folder) {
  std::string prefix = fs::canonical(folder).string() + "/";
  std::error_code error;
  for (const auto& fd :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.rfind(prefix, 0) != 0) continue;
    std::string name = target.substr(prefix.size());
    if (name.find('/') != std::string::npos) continue;
    if (is_temp_name(name) || target.find(" (deleted)") != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(PosixFaults, AKilledRunLeavesNoPartialFile) {
  write_file(dir.file("x.pac"),
             make_archive({zlib_entry("first"), zero_entry(256 << 20)}, 2));
  RunLimits limits;
  limits.signal = SIGKILL;
  limits.signal_when = [&](int pid) {
    return file_exists(entry("x1.dat")) && writing_in(pid, dir.file("#x.pac#"));
  };
  RunResult killed = run_qymorvint({"x.pac"}, "", dir.path(), limits);
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::vector<std::string> left = files();
  if (!HAVE_O_TMPFILE) {
    // Nothing removes a named temporary file after SIGKILL: it stays under
    // its hidden name, never the entry's.
    EXPECT_EQ(temp_files(dir.file("#x.pac#")).size(), 1u);
    std::erase_if(left, is_temp_name);
  }
  // An unnamed temporary file went with the process.
  EXPECT_EQ(left, (std::vector<std::string>{"x1.dat"}));
  EXPECT_EQ(run_qymorvint({"-q", "x.pac"}, "", dir.path()).status, 0);
  EXPECT_EQ(fs::file_size(entry("x2.dat")), uintmax_t{256} << 20);
}

TEST(Interrupts, RemoveTheTemporaryFileAndKeepWhatIsWhole) {
  TempDir dir;
  write_file(dir.file("x.pac"),
             make_archive({zlib_entry("first"), zero_entry(256 << 20)}, 2));
  write_file(dir.file("big.dat"), random_bytes(32 << 20, 1));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool pack : {false, true}) {
      fs::remove_all(dir.file("#x.pac#"));
      std::string folder = pack ? dir.path() : dir.file("#x.pac#");
      RunLimits limits;
      limits.signal = signal;
      limits.signal_when = [&](int pid) {
        return (pack || file_exists(dir.file("#x.pac#/x1.dat"))) &&
               writing_in(pid, folder);
      };
      limits.kill_after_ms = 20'000;
      RunResult result =
          pack ? run_program(g_test_binary_dir + "qyMorvint-pack",
                             {"out.pac", "big.dat"}, "", dir.path(), limits)
               : run_qymorvint({"x.pac"}, "", dir.path(), limits);
      EXPECT_EQ(result.status, 128 + signal) << signal << " " << pack;
      if (pack) {
        EXPECT_EQ(list_dir(folder),
                  (std::vector<std::string>{"big.dat", "x.pac"}));
      } else {
        EXPECT_EQ(list_dir(folder), (std::vector<std::string>{"x1.dat"}));
      }
    }
  }
}

// Where a file system cannot keep a file unnamed, temporary files have
// random hidden names: created exclusively, published over whatever is
// under the name, removed when dropped or when a signal ends the process.
TEST(NamedTemporaryFiles, AreCreatedPublishedAndCleanedUp) {
  TempDir dir;
  TempDir outside;
  write_file(outside.file("precious"), "not yours");
  fs::create_symlink(outside.file("precious"), dir.file("taken"));
  pid_t child = fork();
  if (child == 0) {
    prepare_process();
    use_named_temp_files();
    OutputDirectory directory;
    if (!open_output_directory(dir.path(), &directory).ok()) _exit(10);
    TempFile dropped, published, interrupted;
    if (!create_temp_file(directory, &dropped).ok() ||
        !create_temp_file(directory, &published).ok() ||
        !write_temp_file(&published, "whole", 5).ok() ||
        !publish_temp_file(&published, "taken").ok() ||
        !create_temp_file(directory, &interrupted).ok() ||
        !write_temp_file(&interrupted, "part", 4).ok())
      _exit(11);
    discard_temp_file(&dropped);
    if (temp_files(dir.path()).size() != 1) _exit(12);
    raise(SIGTERM);
    _exit(13);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_TRUE(is_regular(dir.file("taken")));
  EXPECT_EQ(read_file(dir.file("taken")), "whole");
  EXPECT_EQ(read_file(outside.file("precious")), "not yours");
}

// On a terminal, a run that takes over a second shows one progress line on
// standard error, redrawn in place and erased before any other line and at
// the end; never with -q, nor when standard error is no terminal.
TEST(Progress, IsDrawnOnATerminalAndErasedBeforeOtherLines) {
  TempDir dir;
  write_file(dir.file("zeros.pac"),
             make_archive({zero_entry(uint64_t{4} << 30)}, 1));
  write_file(dir.file("bad.pac"), "PACK");
  RunLimits terminal;
  terminal.stderr_terminal = true;
  auto start = std::chrono::steady_clock::now();
  RunResult result =
      run_qymorvint({"-t", "zeros.pac", "bad.pac"}, "", dir.path(), terminal);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "zeros.pacの1ファイルはすべて正常です\n"
            "bad.pacは対応していないファイルです。強制終了します\n");
  // Every piece between carriage returns is a progress line or blanks
  // that erase one, and the last thing written is an erasure.
  size_t drawn = 0;
  for (size_t at = 0; at < result.err.size();) {
    ASSERT_EQ(result.err[at], '\r') << result.err;
    size_t next = result.err.find('\r', at + 1);
    std::string piece = result.err.substr(at + 1, next - at - 1);
    if (piece.find_first_not_of(' ') != std::string::npos) {
      EXPECT_EQ(piece.rfind("zeros.pac ", 0), 0u) << piece;
      EXPECT_NE(piece.find("MB/s"), std::string::npos) << piece;
      ++drawn;
      ASSERT_NE(next, std::string::npos) << "not erased: " << piece;
    }
    at = next == std::string::npos ? result.err.size() : next;
  }
  if (seconds > 1.5) {
    EXPECT_GT(drawn, 0u) << seconds;
  }
  RunResult quiet =
      run_qymorvint({"-tq", "zeros.pac"}, "", dir.path(), terminal);
  EXPECT_EQ(quiet.err, "");
  RunResult file = run_qymorvint({"-t", "zeros.pac"}, "", dir.path());
  EXPECT_EQ(file.err, "");
}

TEST(PosixMemory, ALargeEntryStreamsWithinASmallAddressSpace) {
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "the sanitizers reserve more than the limit";
  TempDir dir;
  // 512 MiB of zeros compress to about half a megabyte.
  write_file(dir.file("bomb.pac"),
             make_archive({zlib_entry("small"), zero_entry(512 << 20)}, 2));
  RunLimits limits;
  limits.address_space = 256 << 20;
  RunResult result = run_qymorvint({"-q", "bomb.pac"}, "", dir.path(), limits);
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat status;
  ASSERT_EQ(stat(dir.file("#bomb.pac#/bomb2.dat").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 512 << 20);
}

}  // namespace

namespace {

// Appends a zlib entry of size zeros made of stored blocks whose data are
// left as holes in the file, so that gigabytes take no disk.
void append_zero_entry(FILE* file, uint64_t size) {
  std::fwrite("\x78\x01", 1, 2, file);
  uint64_t left = size;
  do {
    unsigned length = left > 65535 ? 65535 : static_cast<unsigned>(left);
    left -= length;
    unsigned char block[5] = {static_cast<unsigned char>(left == 0),
                              static_cast<unsigned char>(length),
                              static_cast<unsigned char>(length >> 8),
                              static_cast<unsigned char>(~length),
                              static_cast<unsigned char>(~length >> 8)};
    std::fwrite(block, 1, sizeof(block), file);
    fseeko(file, length, SEEK_CUR);
  } while (left > 0);
  // Adler-32 of zeros: the low sum stays 1, the high one is size mod 65521.
  uint32_t adler = static_cast<uint32_t>(size % 65521) << 16 | 1;
  unsigned char trailer[4] = {static_cast<unsigned char>(adler >> 24),
                              static_cast<unsigned char>(adler >> 16),
                              static_cast<unsigned char>(adler >> 8),
                              static_cast<unsigned char>(adler)};
  std::fwrite(trailer, 1, sizeof(trailer), file);
}

bool all_zero(const std::string& path, uint64_t size) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<char> chunk(1 << 20), zeros(1 << 20);
  uint64_t total = 0;
  size_t got;
  bool zero = true;
  while (zero && (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    zero = std::memcmp(chunk.data(), zeros.data(), got) == 0;
    total += got;
  }
  std::fclose(file);
  return zero && total == size;
}

// Slow: writes 4 GiB of entry files. Run with ctest --preset slow.
TEST(SlowLargeArchive, EntriesPastFourGiBComeOutWhole) {
  TempDir dir;
  const uint64_t big = (uint64_t{1} << 30) + 12345;
  std::vector<std::string> tail = {random_bytes(70'000, 8), "last entry"};
  FILE* file = std::fopen(dir.file("big.pac").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::string header = make_archive({}, 6);
  std::fwrite(header.data(), 1, header.size(), file);
  for (int i = 0; i < 4; ++i) append_zero_entry(file, big);
  ASSERT_GT(ftello(file), int64_t{4} << 30);
  for (const std::string& content : tail) {
    std::string entry = zlib_entry(content);
    std::fwrite(entry.data(), 1, entry.size(), file);
  }
  ASSERT_EQ(std::fclose(file), 0);

  // Entries of a gigabyte each, within a 2 GB address space.
  RunLimits limits;
  if (!SANITIZED_BUILD) limits.address_space = uint64_t{2} << 30;
  RunResult result = run_qymorvint({"-q", "big.pac"}, "", dir.path(), limits);
  EXPECT_EQ(result.status, 0) << result.err;
  std::string prefix = dir.file("#big.pac#") + "/big";
  for (int i = 1; i <= 4; ++i)
    EXPECT_TRUE(all_zero(prefix + std::to_string(i) + ".dat", big)) << i;
  EXPECT_EQ(read_file(prefix + "5.dat"), tail[0]);
  EXPECT_EQ(read_file(prefix + "6.dat"), tail[1]);
}

}  // namespace

namespace {

// -c refuses a terminal: entries' bytes are for a file or a pipe. Without
// an archive, the prompt goes to standard error, away from the data.
TEST(StandardOutput, DataNeverGoesToATerminal) {
  TempDir dir;
  write_file(dir.file("data.pac"), make_archive_of({"entry"}));
  RunLimits terminal;
  terminal.stdout_terminal = true;
  RunResult result =
      run_qymorvint({"-c", "data.pac"}, "", dir.path(), terminal);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find("qyMorvint: -c"), 0u) << result.err;

  RunResult asked = run_qymorvint({"-c"}, "data.pac\n", dir.path());
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.out, "entry");
  EXPECT_EQ(asked.err, "アーカイブを指定して下さい。：");
}

}  // namespace

namespace {

// A file rewritten in place, its size and modification time put back by
// hand, keeps its inode but not its change time.
TEST(FileIdentity, ChangesWhenAFileIsRewrittenWithItsTimesPutBack) {
  TempDir dir;
  std::string path = dir.file("a.pac");
  write_file(path, "first");
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  FileIdentity identity = identity_of(path);
  EXPECT_EQ(identity.size, 5u);
  EXPECT_EQ(identity.modified_ns,
            before.st_mtim.tv_sec * 1000000000ll + before.st_mtim.tv_nsec);
  EXPECT_EQ(identity.file_id, static_cast<uint64_t>(before.st_ino));
  EXPECT_EQ(identity.device, static_cast<uint64_t>(before.st_dev));
  EXPECT_EQ(identity_of(path), identity);

  // The change time moves with the system's coarse clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite("other", 1, 5, file), 5u);
  ASSERT_EQ(std::fclose(file), 0);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  FileIdentity rewritten = identity_of(path);
  EXPECT_EQ(rewritten.size, identity.size);
  EXPECT_EQ(rewritten.modified_ns, identity.modified_ns);
  EXPECT_EQ(rewritten.file_id, identity.file_id);
  EXPECT_NE(rewritten.changed_ns, identity.changed_ns);
  EXPECT_NE(rewritten, identity);
}

TEST(AbsolutePath, ResolvesRelativePathsAndLinks) {
  TempDir dir;
  std::string real;
  ASSERT_TRUE(absolute_path(dir.path(), &real).ok());
  write_file(dir.file("a.pac"), "x");
  ASSERT_EQ(symlink("a.pac", dir.file("link.pac").c_str()), 0);
  std::string absolute;
  ASSERT_TRUE(absolute_path(dir.file("link.pac"), &absolute).ok());
  EXPECT_EQ(absolute, real + "/a.pac");

  std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  Status relative = absolute_path("./sub/../a.pac", &absolute);
  Status missing = absolute_path("none.pac", &absolute);
  fs::current_path(cwd);
  EXPECT_FALSE(relative.ok());  // sub does not exist
  EXPECT_EQ(missing.cause, CAUSE_OPEN);
  EXPECT_EQ(missing.path, "none.pac");
  fs::create_directory(dir.file("sub"));
  fs::current_path(dir.path());
  relative = absolute_path("./sub/../a.pac", &absolute);
  fs::current_path(cwd);
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(absolute, real + "/a.pac");
}

TEST(UserCacheDirectory, FollowsXdgCacheHomeOnlyWhenAbsolute) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string saved_xdg = xdg ? xdg : "";
  const std::string saved_home = home ? home : "";
  struct Case {
    const char* xdg;  // "" unsets
    const char* home;
    const char* cache;
  };
  const Case cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/qymorvint"},
      {"relative/cache", "/home/u", "/home/u/.cache/qymorvint"},
      {"", "/home/u", "/home/u/.cache/qymorvint"},
      {"", "", ""},
      {"relative", "also-relative", ""},
  };
  for (const Case& c : cases) {
    set_test_environment("XDG_CACHE_HOME", c.xdg);
    set_test_environment("HOME", c.home);
    EXPECT_EQ(user_cache_directory(), c.cache) << c.xdg << " " << c.home;
  }
  set_test_environment("XDG_CACHE_HOME", saved_xdg);
  set_test_environment("HOME", saved_home);
}

mode_t mode_of(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The folders save_index makes are the user's alone; one there already
// keeps its mode.
TEST(IndexCacheFolder, IsMadeForTheUserAlone) {
  TempDir dir;
  ArchiveIndex index;
  index.path = "/a.pac";
  encode_pac_header(0, index.header);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(save_index(dir.file("cache/deeper"), index).ok());
  EXPECT_EQ(mode_of(dir.file("cache")), 0700u);
  EXPECT_EQ(mode_of(dir.file("cache/deeper")), 0700u);
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_TRUE(
      file_exists(dir.file("cache/deeper/") + index_file_name("/a.pac")));
}

// A cache folder that cannot be written in, or a link in its place: the
// save fails, silently, and leaves nothing anywhere.
TEST(IndexCacheFolder, ThatCannotBeWrittenLeavesNothing) {
  TempDir dir;
  ArchiveIndex index;
  index.path = "/a.pac";
  encode_pac_header(0, index.header);
  fs::create_directory(dir.file("elsewhere"));
  ASSERT_EQ(symlink("elsewhere", dir.file("link").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save_index(dir.file("link"), index).ok());
  if (geteuid() != 0) {
    fs::create_directory(dir.file("locked"));
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0500), 0);
    EXPECT_FALSE(save_index(dir.file("locked"), index).ok());
    EXPECT_TRUE(list_dir(dir.file("locked")).empty());
    chmod(dir.file("locked").c_str(), 0700);
  }
  EXPECT_EQ(captured_stderr(), "");
  EXPECT_TRUE(list_dir(dir.file("elsewhere")).empty());
}

// A link planted where a name map puts a folder, at any depth, dangling or
// not: refused, and nothing is made or written through it.
TEST(PlantedNames, ALinkInPlaceOfAMapsFolderIsRefused) {
  TempDir dir;
  TempDir outside;
  fs::create_directory(dir.file("real"));
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("bgm").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("real/se").c_str()), 0);
  ASSERT_EQ(
      symlink((outside.path() + "/gone").c_str(), dir.file("voice").c_str()),
      0);
  OutputDirectory output;
  ASSERT_TRUE(open_output_directory(dir.path(), &output).ok());
  const struct {
    const char* relative;
    const char* refused;  // the path up to the link
  } cases[] = {{"bgm", "bgm"},
               {"bgm/deeper", "bgm"},
               {"real/se/x", "real/se"},
               {"voice", "voice"},
               {"voice/x", "voice"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    OutputDirectory sub;
    Status status = open_output_subdirectory(output, c.relative, &sub);
    EXPECT_EQ(status.cause, CAUSE_NOT_A_DIRECTORY);
    EXPECT_EQ(status.path, dir.file(c.refused));
    EXPECT_EQ(sub.handle, -1);
  }
  EXPECT_TRUE(list_dir(outside.path()).empty());
}

}  // namespace

}  // namespace qymorvint
