// Name maps through the real programs: the files extraction makes, the
// names listed and hashed, the line after each archive, the maps refused,
// and packing the named files back to the same archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

namespace fs = std::filesystem;

const std::string SEP(1, PATH_SEPARATOR);

// Hex text of the SHA-256 of bytes, in the spelling the program prints, used to build the expected
// --sha256 lines and map digests.
std::string sha256_of(const std::string& bytes) {
  Sha256 hash;
  EXPECT_TRUE(start_sha256(&hash).ok());
  add_to_sha256(&hash, bytes.data(), bytes.size());
  unsigned char digest[SHA256_SIZE];
  EXPECT_TRUE(finish_sha256(&hash, digest).ok());
  return hex_text(digest, SHA256_SIZE);
}

// Every file under dir, with '/' between folders, sorted.
std::vector<std::string> files_under(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code error;
  // The error_code form turns a missing folder into an empty list instead of an exception, so a
  // run that wrote nothing compares as empty.
  for (const auto& item :
       fs::recursive_directory_iterator(test_path(dir), error)) {
    if (!item.is_directory())
      files.push_back(
          utf8_path(item.path().lexically_relative(test_path(dir))));
  }
  // Backslashes become slashes, so the expectations hold on either separator.
  for (std::string& file : files)
    std::replace(file.begin(), file.end(), '\\', '/');
  std::sort(files.begin(), files.end());
  return files;
}

// The first bytes decide the extension an unnamed entry gets, as the expected data1.ogg,
// data2.ogg, data3.bmp and data4.dat show.
const std::vector<std::string> CONTENTS = {"OggS first tune", "OggS second",
                                           "BM picture", "plain text"};

std::string data_archive() { return make_archive_of(CONTENTS); }

TEST(NamesCli, AMapNamesTheEntriesItFitsAndCountsTheOthers) {
  // The case paths use '/', so the test runs only where that is the separator.
  if (PATH_SEPARATOR != '/')
    GTEST_SKIP() << "the expected paths are written with Linux separators";
  const std::string sum3 = sha256_of(CONTENTS[2]);
  const std::string wrong = sha256_of("something else");
  struct Case {
    const char* what;
    std::string map;
    std::vector<std::string> files;  // under #data.pac#, in entry order
    // named counts the entries a map line renamed; not_fitting counts map lines that named
    // nothing, through a number past the last entry or a digest unlike the entry's bytes.
    int named;
    int not_fitting;
  };
  // A mismatched digest is ignored, not refused: entry 3 keeps data3.bmp while the other line
  // still names entry 1, giving 1 named and 1 not fitting. A line giving an entry its own numbered
  // name counts as named.
  const Case cases[] = {
      {"folders and comments, CR LF",
       "# the tunes\r\n1\tbgm/title.ogg\r\n\r\n2\tbgm/sub/end.ogg\r\n",
       {"bgm/title.ogg", "bgm/sub/end.ogg", "data3.bmp", "data4.dat"},
       2,
       0},
      {"a number past the end",
       "4\tread me.txt\n9\tnone.dat\n",
       {"data1.ogg", "data2.ogg", "data3.bmp", "read me.txt"},
       1,
       1},
      {"a SHA-256 that fits",
       "3\tpics/title.bmp\t" + sum3 + "\n",
       {"data1.ogg", "data2.ogg", "pics/title.bmp", "data4.dat"},
       1,
       0},
      {"a SHA-256 that does not fit",
       "3\tpics/title.bmp\t" + wrong + "\n1\tone.ogg\n",
       {"one.ogg", "data2.ogg", "data3.bmp", "data4.dat"},
       1,
       1},
      {"an entry keeping its own numbered name",
       "2\tdata2.ogg\n",
       {"data1.ogg", "data2.ogg", "data3.bmp", "data4.dat"},
       1,
       0},
      {"only comments",
       "# nothing\n\n",
       {"data1.ogg", "data2.ogg", "data3.bmp", "data4.dat"},
       0,
       0},
      {"UTF-8 names",
       "1\t音楽/タイトル.ogg\n",
       {"音楽/タイトル.ogg", "data2.ogg", "data3.bmp", "data4.dat"},
       1,
       0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("data.pac"), data_archive());
    write_file(dir.file("names.txt"), c.map);
    // The summary follows extraction on stdout, but goes to stderr when --sha256 or --json fill
    // stdout with data.
    std::string summary = "data.pac: " + std::to_string(c.named) +
                          " entries named, " + std::to_string(c.not_fitting) +
                          " names did not fit\n";

    // Each entry is reported done under #data.pac# in entry order, whatever its new name.
    RunResult extracted = run_qymorvint({"--names=names.txt", "data.pac"}, "",
                                        dir.path(), english());
    EXPECT_EQ(extracted.status, 0) << c.what << extracted.err;
    EXPECT_EQ(extracted.err, "") << c.what;
    std::string done;
    for (const std::string& file : c.files)
      done += "#data.pac#" + SEP + file + " done\n";
    EXPECT_EQ(extracted.out, console_text(done + summary)) << c.what;
    std::vector<std::string> sorted = c.files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(files_under(dir.file("#data.pac#")), sorted) << c.what;
    for (size_t i = 0; i < c.files.size(); ++i) {
      // Renaming moves files only: the file for entry i still holds CONTENTS[i].
      EXPECT_EQ(read_file(dir.file("#data.pac#/" + c.files[i])), CONTENTS[i])
          << c.what << " " << c.files[i];
    }

    RunResult hashed =
        run_qymorvint({"--names=names.txt", "--sha256", "data.pac"}, "",
                      dir.path(), english());
    std::string sums;
    for (size_t i = 0; i < c.files.size(); ++i)
      sums += sha256_of(CONTENTS[i]) + "  #data.pac#/" + c.files[i] + "\n";
    EXPECT_EQ(hashed.out, console_text(sums)) << c.what;
    EXPECT_EQ(hashed.err, console_text(summary)) << c.what;
    EXPECT_EQ(hashed.status, 0) << c.what;

    RunResult listed =
        run_qymorvint({"--names=names.txt", "--json", "-l", "data.pac"}, "",
                      dir.path(), english());
    for (size_t i = 0; i < c.files.size(); ++i) {
      // Each JSON record holds the entry number, the mapped name and the path under the extraction
      // folder, in that order and with no spaces.
      std::string fields = "\"number\":" + std::to_string(i + 1) +
                           ",\"name\":\"" + c.files[i] +
                           "\",\"path\":\"#data.pac#/" + c.files[i] + "\"";
      EXPECT_NE(listed.out.find(fields), std::string::npos)
          << c.what << ": " << fields << "\n"
          << listed.out;
    }
    EXPECT_EQ(listed.err, console_text(summary)) << c.what;

    RunResult table = run_qymorvint({"--names=names.txt", "-l", "data.pac"}, "",
                                    dir.path(), english());
    for (const std::string& file : c.files)
      EXPECT_NE(table.out.find(" " + file + "\n"), std::string::npos)
          << c.what << " " << file << "\n"
          << table.out;
    EXPECT_EQ(table.status, 0) << c.what;
  }
}

TEST(NamesCli, PatternsChooseByTheMapsNames) {
  if (PATH_SEPARATOR != '/')
    GTEST_SKIP() << "the expected paths are written with Linux separators";
  TempDir dir;
  write_file(dir.file("data.pac"), data_archive());
  write_file(dir.file("names.txt"), "1\tbgm/title.ogg\n2\tse/hit.ogg\n");
  RunResult result = run_qymorvint(
      {"--names=names.txt", "--sha256", "-i", "bgm/*,4", "-x", "4", "data.pac"},
      "", dir.path(), english());
  EXPECT_EQ(result.out, console_text(sha256_of(CONTENTS[0]) +
                                     "  #data.pac#/bgm/title.ogg\n"));
  EXPECT_EQ(result.status, 0) << result.err;
  // Extracting by a mapped name writes just that file, inside the folders its map path gives.
  RunResult extracted =
      run_qymorvint({"--names=names.txt", "-i", "se/hit.ogg", "data.pac"}, "",
                    dir.path(), english());
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(files_under(dir.file("#data.pac#")),
            std::vector<std::string>{"se/hit.ogg"});
}

TEST(NamesCli, RefusesAMapAndWritesNothing) {
  struct Case {
    std::string map;
    std::string err;  // after "names.txt, line "
  };
  // The message quotes only the offending part, as nul.txt from sound/nul.txt, and keeps a
  // trailing blank, so end  shows two spaces; line numbers count the comment line.
  const Case cases[] = {
      {"1\t/abs.ogg\n",
       "1: /abs.ogg is not a relative path with / between folders"},
      {"1\ta/../b.ogg\n",
       "1: the path holds an empty name, . or .. between its slashes"},
      {"1\ta//b.ogg\n",
       "1: the path holds an empty name, . or .. between its slashes"},
      {"1\ta\\b.ogg\n",
       "1: a\\b.ogg is not a relative path with / between folders"},
      {"1\tC:b.ogg\n",
       "1: C:b.ogg is not a relative path with / between folders"},
      {"1\tCON\n", "1: CON is a name Windows keeps for itself"},
      {"1\tsound/nul.txt\n", "1: nul.txt is a name Windows keeps for itself"},
      {"1\tCOM1\n", "1: COM1 is a name Windows keeps for itself"},
      {"1\tend.\n", "1: end. ends in a dot or a blank, which Windows drops"},
      {"1\tend \n", "1: end  ends in a dot or a blank, which Windows drops"},
      {"# two\n1\ta.ogg\n1\tb.ogg\n", "3: the number is on line 2 too"},
      {"1\tTitle.ogg\n2\ttitle.OGG\n",
       "2: title.OGG is on line 1 too (letter case aside)"},
      {"1\tdata2.ogg\n", "1: data2.ogg is the numbered name of an entry"},
      {"1 a.ogg\n",
       "1: the line is not a number, a tab and a path (and maybe a tab and a "
       "SHA-256)"},
      {"a.ogg\t1\n",
       "1: the line is not a number, a tab and a path (and maybe a tab and a "
       "SHA-256)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("data.pac"), data_archive());
    write_file(dir.file("names.txt"), c.map);
    // Extraction, listing and hashing all read the map first, so each exits 1 with no output and
    // leaves only the two files in the folder.
    for (const char* mode : {"extract", "-l", "--sha256"}) {
      std::vector<std::string> args = {"--names=names.txt", "data.pac"};
      // The mode option goes before --names; extraction needs none.
      if (std::string(mode) != "extract") args.insert(args.begin(), mode);
      RunResult result = run_qymorvint(args, "", dir.path(), english());
      EXPECT_EQ(result.err,
                console_text("names.txt, line " + c.err + ". Exiting.\n"))
          << c.map << " " << mode;
      EXPECT_EQ(result.out, "") << c.map << " " << mode;
      EXPECT_EQ(result.status, 1) << c.map << " " << mode;
      EXPECT_EQ(list_dir(dir.path()),
                (std::vector<std::string>{"data.pac", "names.txt"}))
          << c.map;
    }
    // The packer also exits 1 on the same map and makes no new.pac.
    RunResult packed = run_qymorvint_pack(
        {"--names=names.txt", "new.pac", "#data.pac#"}, dir.path(), english());
    EXPECT_EQ(packed.status, 1) << c.map;
    EXPECT_FALSE(file_exists(dir.file("new.pac"))) << c.map;
  }
}

TEST(NamesCli, ALinkInPlaceOfAMapsFolderIsRefused) {
  if (PATH_SEPARATOR != '/') GTEST_SKIP() << "links are POSIX ones here";
  TempDir dir;
  write_file(dir.file("data.pac"), data_archive());
  write_file(dir.file("names.txt"), "1\tbgm/title.ogg\n");
  fs::create_directory(test_path(dir.file("#data.pac#")));
  fs::create_directory(test_path(dir.file("elsewhere")));
  // The relative target resolves from #data.pac#, so the bgm link points outside the extraction
  // folder.
  fs::create_directory_symlink("../elsewhere",
                               test_path(dir.file("#data.pac#/bgm")));
  RunResult result = run_qymorvint({"--names=names.txt", "data.pac"}, "",
                                   dir.path(), english());
  EXPECT_NE(result.err.find("#data.pac#/bgm is not a folder"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.status, 1);
  // elsewhere stays empty, so nothing was written through the link.
  EXPECT_EQ(list_dir(dir.file("elsewhere")), std::vector<std::string>{});
}

// compress2's zlib stream of data at level: room for compressBound bytes, then cut to the size
// compress2 reports.
std::string compress_at(const std::string& data, int level) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), level);
  out.resize(size);
  return out;
}

// size bytes of numbered lines counting up from seed, cut to exactly size.
std::string text(size_t size, int seed) {
  std::string out;
  while (out.size() < size)
    out += "line " + std::to_string(seed++) + " of the words\n";
  out.resize(size);
  return out;
}

TEST(NamesCli, NamedFilesPackBackToTheSameArchive) {
  // Leading OggS and BM bytes set the extensions of entries 1 and 3. The map names entries 1, 2
  // and 4, so 3 and 5 keep numbered names and packing must map every file back to its number.
  const std::vector<std::string> contents = {
      "OggS" + text(40000, 1), text(30000, 2), "BM" + random_bytes(5000, 3),
      text(20000, 4), "last"};
  struct Case {
    const char* what;
    int level;  // of the original archive's entries
    bool base;
  };
  // Without --base the packer compresses anew, which matches at zlib's default level 6; with
  // --base, unchanged entries are copied from data.pac, so a level 1 archive also comes back
  // exactly.
  const Case cases[] = {
      {"default level", 6, false},
      {"default level, --base", 6, true},
      {"level 1, --base", 1, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> entries;
    for (const std::string& content : contents)
      entries.push_back(compress_at(content, c.level));
    std::string original = make_archive(entries, 5);
    write_file(dir.file("data.pac"), original);
    write_file(dir.file("names.txt"),
               "1\tbgm/title.ogg\n2\tscript/a.txt\n4\tscript/b.txt\n");
    RunResult extracted = run_qymorvint({"--names=names.txt", "data.pac"}, "",
                                        dir.path(), english());
    ASSERT_EQ(extracted.status, 0) << c.what << extracted.err;
    std::vector<std::string> args = {"--names=names.txt", "new.pac",
                                     "#data.pac#"};
    if (c.base) args.insert(args.begin(), "--base=data.pac");
    RunResult packed = run_qymorvint_pack(args, dir.path(), english());
    EXPECT_EQ(packed.status, 0) << c.what << packed.err;
    // Byte equality with the original covers header, order and every stream.
    EXPECT_TRUE(read_file(dir.file("new.pac")) == original) << c.what;
  }
}

TEST(NamesCli, AWrittenMapGivesTheSameNamesBack) {
  TempDir dir;
  write_file(dir.file("data.pac"), data_archive());
  // The map names entries 2 and 4; 1 and 3 keep their numbered names.
  write_file(dir.file("names.txt"), "2\tse/hit.ogg\n4\tdocs/read me.txt\n");
  // Each mode, listing and testing (-t) included, writes a line for every entry with its number,
  // name and digest.
  for (const char* mode : {"-l", "-t", "--sha256", "extract"}) {
    std::vector<std::string> args = {"--names=names.txt",
                                     "--write-names=out.txt", "data.pac"};
    if (std::string(mode) != "extract") args.insert(args.begin(), mode);
    RunResult written = run_qymorvint(args, "", dir.path(), english());
    EXPECT_EQ(written.status, 0) << mode << written.err;
    std::string expected;
    const char* names[] = {"data1.ogg", "se/hit.ogg", "data3.bmp",
                           "docs/read me.txt"};
    for (size_t i = 0; i < CONTENTS.size(); ++i)
      expected += std::to_string(i + 1) + "\t" + names[i] + "\t" +
                  sha256_of(CONTENTS[i]) + "\n";
    std::string map = read_file(dir.file("out.txt"));
    // The expected lines, in number order, must appear after the written file's leading comment.
    EXPECT_NE(map.find(expected), std::string::npos) << mode << "\n" << map;
  }
  // Written without a map: every entry under its numbered name.
  RunResult plain = run_qymorvint({"-l", "--write-names=plain.txt", "data.pac"},
                                  "", dir.path(), english());
  EXPECT_EQ(plain.status, 0) << plain.err;
  std::string plain_map = read_file(dir.file("plain.txt"));
  // Entry 3 is written under its numbered name with its digest.
  EXPECT_NE(plain_map.find("3\tdata3.bmp\t" + sha256_of(CONTENTS[2]) + "\n"),
            std::string::npos)
      << plain_map;

  // Reading the written map back gives the same hashes and names all four entries with none left
  // over, since the digests match and numbered names are allowed for their own entries.
  RunResult before = run_qymorvint(
      {"--names=names.txt", "--sha256", "data.pac"}, "", dir.path(), english());
  RunResult after = run_qymorvint({"--names=out.txt", "--sha256", "data.pac"},
                                  "", dir.path(), english());
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err,
            console_text("data.pac: 4 entries named, 0 names did not fit\n"));
}

}  // namespace

}  // namespace qymorvint
