// What a Windows user meets: names in any script, paths past 260
// characters, and code page 932 with CR LF in files and pipes. Ctrl-C is
// tested from outside, in wine_interrupt_test.sh.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "extract/extractor.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace fs = std::filesystem;

// In run_program_win32.cpp.
std::wstring widen(const std::string& utf8);

namespace {

// "を処理終了" and CR LF in code page 932.
const std::string DONE = "\x82\xF0\x8F\x88\x97\x9D\x8F\x49\x97\xB9\r\n";
// ソフト in code page 932.
const std::string SOFUTO = "\x83\x5C\x83\x74\x83\x67";

// The names in a directory as the system lists them, in UTF-16, sorted.
std::vector<std::wstring> names_on_disk(const std::string& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((test_path(dir) / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Win32Paths, BothSlashesAndADriveSeparate) {
  EXPECT_EQ(base_name_offset("C:\\work\\data.pac"), 8u);
  EXPECT_EQ(base_name_offset("C:/work/data.pac"), 8u);
  EXPECT_EQ(base_name_offset("sub\\ソフト.pac"), 4u);
  EXPECT_EQ(base_name_offset("ソフト\\x.pac"), 10u);
  EXPECT_EQ(base_name_offset("C:data.pac"), 2u);
  EXPECT_EQ(base_name_offset("data.pac"), 0u);
  // A drive's current directory, "C:", takes no separator after it.
  EXPECT_EQ(compose_output_prefix("C:data.pac", "").directory, "C:#data.pac#");
  EXPECT_EQ(compose_output_prefix("data.pac", "D:").directory, "D:#data.pac#");
}

TEST(Win32Console, WritesCodePage932WithCrLf) {
  TempDir dir;
  write_file(dir.file("x.pac"), "PACK");
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  // "x.pacは対応していないファイルです。強制終了します" and CR LF.
  EXPECT_EQ(result.out,
            "x.pac\x82\xCD\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xC8\x82"
            "\xA2\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC5\x82\xB7\x81\x42\x8B"
            "\xAD\x90\xA7\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\r\n");
  EXPECT_EQ(result.status, 1);
}

// Archives named in Japanese (in a folder whose name has a space), in
// Chinese characters that code page 932 lacks, in Korean and with an
// accented letter: each extracts under its own name, and the lines written
// to a file show '?' for exactly the characters that code page 932 lacks.
TEST(Win32Names, ArchivesNamedInAnyScriptExtract) {
  struct Case {
    std::string folder;  // "" or a folder ending in a backslash
    std::string stem;
    std::wstring wide_stem;
    std::string cp932_stem;  // as the lines in a file show it
  };
  const Case cases[] = {
      {"sub folder\\", "ソフト", L"ソフト", SOFUTO},
      {"", "简体", L"简体", "?\x91\xCC"},
      {"", "한국어", L"한국어", "???"},
      {"", "café", L"café", "caf?"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.folder.empty()) fs::create_directory(test_path(dir.file(c.folder)));
    std::string archive = c.folder + c.stem + ".pac";
    write_file(dir.file(archive), make_archive_of({"one", "BMtwo"}));
    RunResult result = run_qymorvint({archive}, "", dir.path());
    EXPECT_EQ(result.status, 0) << c.stem << result.err;
    std::string prefix =
        c.folder + "#" + c.cp932_stem + ".pac#\\" + c.cp932_stem;
    EXPECT_EQ(result.out, prefix + "1.dat" + DONE + prefix + "2.bmp" + DONE)
        << c.stem;
    EXPECT_EQ(result.err, "") << c.stem;
    std::string out_dir = dir.file(c.folder + "#" + c.stem + ".pac#");
    EXPECT_EQ(names_on_disk(dir.file(c.folder)),
              (std::vector<std::wstring>{L"#" + c.wide_stem + L".pac#",
                                         c.wide_stem + L".pac"}))
        << c.stem;
    EXPECT_EQ(names_on_disk(out_dir),
              (std::vector<std::wstring>{c.wide_stem + L"1.dat",
                                         c.wide_stem + L"2.bmp"}))
        << c.stem;
    EXPECT_EQ(read_file(out_dir + "\\" + c.stem + "2.bmp"), "BMtwo") << c.stem;
  }
}

TEST(Win32Console, ThePromptTakesCodePage932FromAPipe) {
  TempDir dir;
  write_file(dir.file("ソフト.pac"), make_archive_of({"entry"}));
  RunResult result = run_qymorvint({}, SOFUTO + ".pac\r\n", dir.path());
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(names_on_disk(dir.file("#ソフト.pac#")),
            (std::vector<std::wstring>{L"ソフト1.dat"}));
}

// A folder whose path is longer than 260 characters, named relative to the
// working directory and in full: the archive in it extracts, -o makes
// missing folders there, and the packer writes its archive there.
TEST(Win32LongPaths, ExtractAndPackPast260Characters) {
  TempDir dir;
  std::string folder;
  for (int i = 0; i < 5; ++i) folder += std::string(60, 'a' + i) + "フォルダ\\";
  ASSERT_GT(folder.size(), 300u);
  ASSERT_TRUE(fs::create_directories(test_path(dir.file(folder))));
  std::string archive = make_archive_of({"one", "BMtwo"});
  write_file(dir.file(folder + "ソフト.pac"), archive);
  const std::vector<std::wstring> entries = {L"ソフト1.dat", L"ソフト2.bmp"};

  RunResult relative = run_qymorvint({folder + "ソフト.pac"}, "", dir.path());
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(names_on_disk(dir.file(folder + "#ソフト.pac#")), entries);
  EXPECT_EQ(read_file(dir.file(folder + "#ソフト.pac#\\ソフト2.bmp")), "BMtwo");

  std::string output = dir.file(folder + "new\\deeper");
  RunResult full = run_qymorvint(
      {"-q", "-o", output, dir.file(folder + "ソフト.pac")}, "", dir.path());
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(names_on_disk(output + "\\#ソフト.pac#"), entries);

  RunResult packed = run_qymorvint_pack(
      {dir.file(folder + "again.pac"), dir.file(folder + "#ソフト.pac#")},
      dir.path());
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(read_file(dir.file(folder + "again.pac")), archive);
}

// Two runs extracting one archive into one folder at once: each finishes
// and every file is whole, for each run writes under names of its own.
TEST(Win32ConcurrentRuns, EachFinishesWithWholeFiles) {
  TempDir dir;
  std::vector<std::string> contents;
  for (int i = 0; i < 30; ++i) contents.push_back(random_bytes(20'000 + i, i));
  write_file(dir.file("x.pac"), make_archive_of(contents));
  wchar_t program[MAX_PATH];
  ASSERT_NE(GetFullPathNameW(widen(g_test_binary_dir + "qyMorvint.exe").c_str(),
                             MAX_PATH, program, NULL),
            0u);
  for (int round = 0; round < 10; ++round) {
    PROCESS_INFORMATION runs[2];
    for (PROCESS_INFORMATION& run : runs) {
      STARTUPINFOW startup = {};
      startup.cb = sizeof(startup);
      std::wstring command = L"\"" + std::wstring(program) + L"\" -q x.pac";
      ASSERT_TRUE(CreateProcessW(program, command.data(), NULL, NULL, FALSE, 0,
                                 NULL, widen(dir.path()).c_str(), &startup,
                                 &run));
    }
    for (PROCESS_INFORMATION& run : runs) {
      WaitForSingleObject(run.hProcess, INFINITE);
      DWORD status = 0;
      GetExitCodeProcess(run.hProcess, &status);
      EXPECT_EQ(status, 0u) << round;
      CloseHandle(run.hThread);
      CloseHandle(run.hProcess);
    }
    std::vector<std::string> files = list_dir(dir.file("#x.pac#"));
    ASSERT_EQ(files.size(), contents.size()) << round;
    for (size_t i = 0; i < contents.size(); ++i) {
      ASSERT_EQ(read_file(dir.file("#x.pac#\\" + files[i])), contents[i])
          << round;
    }
  }
}

}  // namespace

// Under the tests, output goes to a pipe: the programs never wait.
TEST(Win32Console, APipedRunIsNotTheConsolesOwn) {
  EXPECT_FALSE(console_closes_with_program());
  RunResult result = run_qymorvint({"-t", "nosuch.pac"}, "", ".");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.find("Enter"), std::string::npos) << result.err;
}

}  // namespace qymorvint
