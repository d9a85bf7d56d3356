// Packing files into an archive and back, and the two programs' options.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

const std::string SEP(1, PATH_SEPARATOR);

// Ten entries, including an empty one and one of 1.5 MB; the leading bytes of some decide their
// extracted extensions.
const std::vector<std::string> CONTENTS = {
    "BM" + random_bytes(3000, 11),
    "plain text",
    "",
    "OggS" + std::string(1'500'000, 'o'),
    "RIFF....WAVE",
    "\x89PNG\r\n" + random_bytes(10, 12),
    "7",
    "8",
    "9",
    "ten",  // ten entries, so the numbers have two digits
};

// Returns the contents of each file in out_dir in list_dir's order; comparing with CONTENTS relies
// on that order being entry order, which two-digit numbers put to the test.
std::vector<std::string> entry_files(const TempDir& dir,
                                     const std::string& out_dir) {
  std::vector<std::string> contents;
  for (const std::string& name : list_dir(dir.file(out_dir))) {
    contents.push_back(read_file(dir.file(out_dir + SEP + name)));
  }
  return contents;
}

TEST(Pack, ExtractPackExtractGivesTheSameEntries) {
  TempDir dir;
  write_file(dir.file("data.pac"), make_archive_of(CONTENTS));
  ASSERT_EQ(run_qymorvint({"data.pac"}, "", dir.path()).status, 0);
  // Files added by the user beside the entries are not entries.
  write_file(dir.file("#data.pac#" + SEP + "notes.txt"),
             "my translation notes");
  // data1.dat.part carries the number 1 yet must not be taken for an entry, and notes.txt has no
  // number at all; the packed count must stay 10.
  write_file(dir.file("#data.pac#" + SEP + "data1.dat.part"),
             "left by a killed run");

  RunResult packed = run_qymorvint_pack({"new.pac", "#data.pac#"}, dir.path());
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  // Only the tail of stdout is compared: the final line naming new.pac and the file count.
  EXPECT_EQ(packed.out.substr(
                packed.out.size() -
                console_text("new.pacを作成しました。（10ファイル）\n").size()),
            console_text("new.pacを作成しました。（10ファイル）\n"));
  // Extracting the packed archive again must give back every entry's bytes.
  ASSERT_EQ(run_qymorvint({"new.pac"}, "", dir.path()).status, 0);
  EXPECT_EQ(entry_files(dir, "#new.pac#"), CONTENTS);
  // The extractor's own archive held compress's output; so does the packer's.
  EXPECT_EQ(read_file(dir.file("new.pac")), read_file(dir.file("data.pac")));
}

TEST(Pack, FilesInTheOrderGivenAndTheSameBytesEveryRun) {
  TempDir dir;
  // The names run against alphabetical order, so the archive must follow the command line, not
  // sorting.
  write_file(dir.file("b.txt"), "second name, first entry");
  write_file(dir.file("a.bmp"), "BM first name, second entry");
  for (const char* output : {"one.pac", "two.pac"}) {
    RunResult result =
        run_qymorvint_pack({output, "b.txt", "a.bmp"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
  }
  // Both runs give identical bytes, equal to the archive the helper builds from the same contents.
  EXPECT_EQ(read_file(dir.file("one.pac")), read_file(dir.file("two.pac")));
  EXPECT_EQ(read_file(dir.file("one.pac")),
            make_archive_of(
                {"second name, first entry", "BM first name, second entry"}));
}

TEST(Pack, FailuresLeaveNoArchive) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  // In #gap.pac# entries 1 and 3 have no 2; in #twice.pac# twice1.dat and twice1.bmp both claim 1;
  // in #none.pac# readme.txt carries no number. The gap case shows that files in #x.pac# are
  // numbered after the stem x.
  const Case cases[] = {
      {"missing input",
       {"out.pac", "a.dat", "missing.dat"},
       "missing.datの読み込みに失敗しました。終了します。\n" +
           no_file_reason()},
      {"output is an input",
       {"a.dat", "a.dat"},
       "a.datは入力ファイルなので上書きできません。終了します。\n"},
      {"gap in the numbers",
       {"out.pac", "#gap.pac#"},
       "#gap.pac#に2番目のファイルがありません。終了します。\n"},
      {"number twice",
       {"out.pac", "#twice.pac#"},
       "#twice.pac#に1番目のファイルが複数あります。終了します。\n"},
      {"no entry files",
       {"out.pac", "#none.pac#"},
       "#none.pac#に展開されたファイルがありません。終了します。\n"},
      {"no files at all",
       {"out.pac"},
       "使い方: qyMorvint-pack [オプション]... 出力.pac ファイル..."
       "（--helpで説明を表示）\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("a.dat"), "entry a");
    for (const char* sub : {"#gap.pac#", "#twice.pac#", "#none.pac#"}) {
      std::filesystem::create_directory(dir.file(sub));
    }
    write_file(dir.file("#gap.pac#" + SEP + "gap1.dat"), "1");
    write_file(dir.file("#gap.pac#" + SEP + "gap3.dat"), "3");
    write_file(dir.file("#twice.pac#" + SEP + "twice1.dat"), "1");
    write_file(dir.file("#twice.pac#" + SEP + "twice1.bmp"), "BM");
    write_file(dir.file("#none.pac#" + SEP + "readme.txt"), "no entries");
    RunResult result = run_qymorvint_pack(c.args, dir.path());
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    // Fewer than two arguments is a usage error and exits 2; every other failure exits 1.
    EXPECT_EQ(result.status, c.args.size() < 2 ? 2 : 1) << c.what;
    EXPECT_FALSE(file_exists(dir.file("out.pac"))) << c.what;
    // The folder is unchanged, with no archive and no temporary file, and a.dat, named as both
    // output and input, keeps its bytes.
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"#gap.pac#", "#none.pac#",
                                        "#twice.pac#", "a.dat"}))
        << c.what;
    EXPECT_EQ(read_file(dir.file("a.dat")), "entry a") << c.what;
  }
}

TEST(Options, HelpAndVersionOnBothPrograms) {
  TempDir dir;
  for (int program = 0; program < 2; ++program) {
    // program 0 runs the extractor and 1 the packer, each with the same single argument.
    auto run = [&](const std::string& arg) {
      return program == 0 ? run_qymorvint({arg}, "", dir.path())
                          : run_qymorvint_pack({arg}, dir.path());
    };
    RunResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    // Help starts with the usage line and goes to stdout only.
    EXPECT_EQ(help.out.find(console_text("使い方: qyMorvint")), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    RunResult version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out,
              console_text(
                  std::string(program == 0 ? "qyMorvint " : "qyMorvint-pack ") +
                  QYMORVINT_VERSION + "\n"));
  }
  // A file named --help is still an archive when given as a path.
  write_file(dir.file("--help"), make_archive_of({"entry"}));
  // Written as ./--help, the name is a path, not an option, so the file is extracted into
  // #--help#.
  RunResult path = run_qymorvint({"." + SEP + "--help"}, "", dir.path());
  EXPECT_EQ(path.status, 0) << path.out;
  EXPECT_EQ(read_file(dir.file("#--help#" + SEP + "--1.dat")), "entry");
}

// zlib's stream of data at level, as compress2 makes it.
std::string compress_at(const std::string& data, int level) {
  // compressBound gives room for any input, so compress2 cannot run short, and the result is cut
  // to the bytes written.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(),
                      level),
            Z_OK);
  out.resize(size);
  return out;
}

// zlib's stream of data with other parameters than compress2's, as other
// encoders make them: a smaller window, other strategies and memory.
std::string deflate_with(const std::string& data, int level, int window_bits,
                         int mem_level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, window_bits, mem_level,
                         strategy),
            Z_OK);
  // deflateBound room lets one Z_FINISH call end the stream; total_out is then its length.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Text that compresses: numbered lines.
std::string text(size_t size, int seed) {
  std::string bytes;
  for (int line = 0; bytes.size() < size; ++line) {
    // Numbers step by seed, so different seeds give different text; a seed of 0 repeats one line.
    bytes += "line " + std::to_string(line * seed) + " of the script\n";
  }
  bytes.resize(size);
  return bytes;
}

// Returns the last line of out with its line feed. end is the final character and the search
// starts just before it: for a\nb\n, end is 3, the earlier line feed is at 1, and b\n comes back.
// A single line or an empty out comes back whole.
std::string last_line(const std::string& out) {
  size_t end = out.size() > 0 ? out.size() - 1 : 0;
  size_t begin = out.rfind('\n', end > 0 ? end - 1 : 0);
  return begin == std::string::npos || end == 0 ? out : out.substr(begin + 1);
}

// A named run of bytes expected at the next offset of an archive.
struct Region {
  std::string name;
  std::string bytes;
};

// Checks archive region by region, naming the first region that differs.
void expect_regions(const std::string& archive,
                    const std::vector<Region>& regions,
                    const std::string& what) {
  // Each region is compared where the previous one ended; the final size check catches bytes after
  // the last region.
  size_t offset = 0;
  for (const Region& region : regions) {
    EXPECT_TRUE(archive.compare(offset, region.bytes.size(), region.bytes) == 0)
        << what << ": " << region.name << " at offset " << offset;
    offset += region.bytes.size();
  }
  EXPECT_EQ(archive.size(), offset) << what;
}

// Writes contents as the files e1.dat, e2.dat, ... and returns their names.
std::vector<std::string> write_entries(
    const TempDir& dir, const std::vector<std::string>& contents) {
  std::vector<std::string> names;
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string name = "e";
    name += std::to_string(i + 1);
    name += ".dat";
    names.push_back(name);
    write_file(dir.file(names.back()), contents[i]);
  }
  return names;
}

// Entries of every kind of size: empty, small, larger than the comparison's
// pieces, straddling the refills of the reader's 1 MiB buffer, and one
// larger than that buffer, whose bytes must be read again to be copied.
const std::vector<std::string>& original_contents() {
  // Static, so the multi-megabyte contents are built once and shared by the repack tests.
  static const std::vector<std::string> contents = {
      "BM" + random_bytes(3000, 21),
      text(300'000, 7),
      random_bytes(700'000, 22),
      random_bytes(700'000, 23),
      "",
      random_bytes(1'500'000, 24),
      text(5000, 3),
  };
  return contents;
}

// Each original archive is built with one encoder and then repacked under each change. An entry
// with unchanged bytes must be copied as its original stream, whatever encoder made it, and any
// other must be compress2's output at the requested level.
TEST(Repack, KeepsEveryUnchangedEntryByteForByte) {
  using Encoder = std::function<std::string(size_t, const std::string&)>;
  // encode gets the entry index as well as its bytes.
  struct Original {
    const char* what;
    Encoder encode;
  };
  const Original originals[] = {
      {"level 1",
       [](size_t, const std::string& d) { return compress_at(d, 1); }},
      {"level 9",
       [](size_t, const std::string& d) { return compress_at(d, 9); }},
      {"stored blocks",
       [](size_t, const std::string& d) { return compress_at(d, 0); }},
      {"mixed levels and encoders",
       [](size_t i, const std::string& d) {
         // Six encoders by index, so neighbouring entries differ in level, window size, memory
         // level and strategy.
         switch (i % 6) {
           case 0:
             return compress_at(d, 0);
           case 1:
             return deflate_with(d, 9, 9, 8, Z_DEFAULT_STRATEGY);
           case 2:
             return deflate_with(d, 6, 15, 8, Z_HUFFMAN_ONLY);
           case 3:
             return deflate_with(d, 4, 12, 1, Z_DEFAULT_STRATEGY);
           case 4:
             return deflate_with(d, 6, 15, 9, Z_RLE);
           default:
             return deflate_with(d, 2, 15, 8, Z_FIXED);
         }
       }},
  };
  struct Change {
    const char* what;
    std::vector<std::string> level_args;
    int level;
    std::function<void(std::vector<std::string>*)> edit;
  };
  // Each change sets the level by a different spelling and gives the level recompressed entries
  // are expected at; none passes no option, so zlib's default applies.
  const Change changes[] = {
      {"none", {}, Z_DEFAULT_COMPRESSION, [](std::vector<std::string>*) {}},
      {"entry 3 changed",
       {"-9"},
       9,
       [](std::vector<std::string>* c) {
         (*c)[2] = random_bytes(600'000, 99);
       }},
      {"one added at the end",
       {"--level=1"},
       1,
       [](std::vector<std::string>* c) { c->push_back(text(40'000, 5)); }},
      {"one removed from the end",
       {"--level", "0"},
       0,
       [](std::vector<std::string>* c) { c->pop_back(); }},
  };
  const std::vector<std::string>& contents = original_contents();
  for (const Original& original : originals) {
    std::vector<std::string> streams;
    for (size_t i = 0; i < contents.size(); ++i)
      streams.push_back(original.encode(i, contents[i]));
    std::string original_archive =
        make_archive(streams, static_cast<uint32_t>(streams.size()));
    for (const Change& change : changes) {
      std::string what = std::string(original.what) + ", " + change.what;
      std::vector<std::string> changed = contents;
      change.edit(&changed);
      TempDir dir;
      write_file(dir.file("orig.pac"), original_archive);
      // The base comes first, then the level option, the output and the entry files.
      std::vector<std::string> args = {"--base", "orig.pac"};
      args.insert(args.end(), change.level_args.begin(),
                  change.level_args.end());
      args.push_back("new.pac");
      for (const std::string& name : write_entries(dir, changed))
        args.push_back(name);
      RunResult result = run_qymorvint_pack(args, dir.path());
      ASSERT_EQ(result.status, 0) << what << result.err;
      EXPECT_EQ(result.err, "") << what;

      // make_archive with no streams gives only the header, holding the new count.
      std::vector<Region> regions = {
          {"header", make_archive({}, static_cast<uint32_t>(changed.size()))}};
      unsigned kept = 0;
      for (size_t i = 0; i < changed.size(); ++i) {
        std::string entry = "entry " + std::to_string(i + 1);
        // Kept means the same position and the same bytes: the changed entry 3 and an added eighth
        // entry are compressed anew, and after the removal entries 1 to 6 are all kept.
        if (i < contents.size() && changed[i] == contents[i]) {
          regions.push_back({entry + " (kept)", streams[i]});
          ++kept;
        } else {
          regions.push_back(
              {entry + " (compressed)", compress_at(changed[i], change.level)});
        }
      }
      expect_regions(read_file(dir.file("new.pac")), regions, what);
      // The last line of stdout reports the kept and the newly compressed counts.
      EXPECT_EQ(
          last_line(result.out),
          console_text("元のまま " + std::to_string(kept) +
                       "ファイル、新しく圧縮 " +
                       std::to_string(changed.size() - kept) + "ファイル\n"))
          << what;
      // With nothing changed, the new archive must equal the original in every byte.
      if (std::string(change.what) == "none") {
        EXPECT_TRUE(read_file(dir.file("new.pac")) == original_archive) << what;
      }
    }
  }
}

TEST(Repack, ExtractEditRepackChangesOnlyTheEditedEntry) {
  TempDir dir;
  const std::vector<std::string>& contents = original_contents();
  std::vector<std::string> streams;
  for (const std::string& content : contents)
    streams.push_back(compress_at(content, 9));
  write_file(dir.file("data.pac"),
             make_archive(streams, static_cast<uint32_t>(streams.size())));
  ASSERT_EQ(run_qymorvint({"data.pac"}, "", dir.path()).status, 0);
  // The extension of entry 3's file follows from its bytes, so the file is found by its data3.
  // prefix.
  std::string third;
  for (const std::string& name : list_dir(dir.file("#data.pac#"))) {
    if (name.rfind("data3.", 0) == 0) third = name;
  }
  ASSERT_FALSE(third.empty());
  std::string translated = "translated " + text(100'000, 11);
  write_file(dir.file("#data.pac#" + SEP + third), translated);

  // -b is the short spelling of --base; the output gets a new name beside data.pac.
  RunResult result = run_qymorvint_pack(
      {"-b", "data.pac", "data-new.pac", "#data.pac#"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  // Only entry 3 is recompressed, at level -1, zlib's default, since no level option is given.
  std::vector<Region> regions = {{"header", make_archive({}, 7)},
                                 {"entry 1", streams[0]},
                                 {"entry 2", streams[1]},
                                 {"entry 3", compress_at(translated, -1)}};
  for (size_t i = 3; i < streams.size(); ++i)
    regions.push_back({"entry " + std::to_string(i + 1), streams[i]});
  expect_regions(read_file(dir.file("data-new.pac")), regions, "edited");
  EXPECT_EQ(last_line(result.out),
            console_text("元のまま 6ファイル、新しく圧縮 1ファイル\n"));
}

TEST(Repack, KeptEntriesWaitBehindASlowCompressedOne) {
  // Entry 1 changed, compressed slowly at level 9, while the kept entries
  // behind it, more than the memory held for waiting entries, are copied:
  // they must wait for their turn and come out unchanged.
  std::vector<std::string> contents = {text(4 << 20, 17)};
  // One 4 MiB text entry and five 8 MiB random ones, stored at level 0, so the kept entries behind
  // entry 1 total 40 MiB.
  for (int i = 0; i < 5; ++i) contents.push_back(random_bytes(8 << 20, 40 + i));
  std::vector<std::string> streams;
  for (const std::string& content : contents)
    streams.push_back(compress_at(content, 0));
  TempDir dir;
  write_file(dir.file("orig.pac"), make_archive(streams, 6));
  // A different seed changes entry 1's text, so only that entry is compressed, at level 9 through
  // -9.
  contents[0] = text(4 << 20, 19);
  std::vector<std::string> args = {"-9", "-b", "orig.pac", "new.pac"};
  for (const std::string& name : write_entries(dir, contents))
    args.push_back(name);
  RunResult result = run_qymorvint_pack(args, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<Region> regions = {{"header", make_archive({}, 6)},
                                 {"entry 1", compress_at(contents[0], 9)}};
  for (size_t i = 1; i < streams.size(); ++i)
    regions.push_back({"entry " + std::to_string(i + 1), streams[i]});
  expect_regions(read_file(dir.file("new.pac")), regions, "kept behind");
}

TEST(Repack, RefusesADamagedOriginalAndWritesNothing) {
  std::string good = compress_at("entry a", 9);
  std::string damaged = compress_at("entry b", 9);
  // Flipping a bit in the last byte breaks the Adler-32 check that ends a zlib stream, so inflate
  // reports an incorrect data check.
  damaged.back() ^= 0x40;
  // The shared start of the message for a fault inside an entry, completed with that entry's
  // position.
  const std::string stop = "終了します。(in    ";
  struct Case {
    const char* what;
    std::string original;            // empty: no such file
    std::vector<std::string> files;  // the output and the inputs
    std::string out;
    std::string err;
  };
  const std::vector<std::string> two = {"new.pac", "a.dat", "b.dat"};
  // Entries read from the original are reported done up to the failing one: a.dat before a damaged
  // or cut second entry, and both before the missing third.
  const Case cases[] = {
      {"not supported", "PACK" + le32(2) + le32(3) + good + good, two,
       "orig.pacは対応していないファイルです。強制終了します\n", ""},
      {"other version", make_archive({good, good}, 2, 2), two,
       "orig."
       "pacはヴァージョンが違い対応していないファイルです。強制終了します\n",
       ""},
      {"cannot be opened", "", two,
       "orig.pacのオープンに失敗しました。終了します\n" + no_file_reason(), ""},
      {"damaged second entry", make_archive({good, damaged}, 2), two,
       "a.datを処理終了\n",
       "展開エラー（inflate関数）: incorrect data check\n" + stop +
           "2ファイル目)\n"},
      {"cut inside the second entry",
       make_archive({good, good.substr(0, 6)}, 2), two, "a.datを処理終了\n",
       stop + "2ファイル目)\n"},
      {"count larger than stored",
       make_archive({good, good}, 3),
       {"new.pac", "a.dat", "b.dat", "c.dat"},
       "a.datを処理終了\nb.datを処理終了\n",
       stop + "3ファイル目)\n"},
      {"the output itself",
       make_archive({good, good}, 2),
       {"orig.pac", "a.dat", "b.dat"},
       "",
       "orig.pacは入力ファイルなので上書きできません。終了します。\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.original.empty()) write_file(dir.file("orig.pac"), c.original);
    write_file(dir.file("a.dat"), "entry a");
    // b.dat holds entry a too, the same bytes as each good stream, so every entry would be kept
    // and any failure comes from reading the original.
    write_file(dir.file("b.dat"), "entry a");
    write_file(dir.file("c.dat"), "entry c");
    // The listing before the run is exactly what must remain afterwards.
    std::vector<std::string> before = list_dir(dir.path());
    std::vector<std::string> args = {"-b", "orig.pac"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    RunResult result = run_qymorvint_pack(args, dir.path());
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.out, console_text(c.out)) << c.what;
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    // Nothing written: no archive, no temporary file, the original as it was.
    EXPECT_EQ(list_dir(dir.path()), before) << c.what;
    if (!c.original.empty()) {
      EXPECT_EQ(read_file(dir.file("orig.pac")), c.original) << c.what;
    }
    // The faults inside the original are told in the extractor's words.
    if (c.files[0] == "new.pac") {
      // Only where orig.pac is the base and new.pac the output, the extractor's stderr on orig.pac
      // must match the packer's.
      RunResult extractor = run_qymorvint({"orig.pac"}, "", dir.path());
      EXPECT_EQ(result.err, extractor.err) << c.what;
    }
  }
}

TEST(Pack, EachLevelGivesZlibsStreamsAndExtractsBack) {
  // Sizes around level 0's stored blocks of 65535 bytes and the packer's
  // reading pieces of four of them.
  const std::vector<std::string> contents = {
      "",
      "a",
      random_bytes(65'535, 31),
      text(262'140, 3),
      text(262'141, 5),
      random_bytes(1'048'583, 32),
      random_bytes(3 * 262'140, 33),
  };
  // Levels rotate through the three spellings: -0, --level 1, --level=2, -3 and so on.
  for (int level = 0; level <= 9; ++level) {
    const std::vector<std::string> spellings[] = {
        {"-" + std::to_string(level)},
        {"--level", std::to_string(level)},
        {"--level=" + std::to_string(level)}};
    const std::vector<std::string>& spelling = spellings[level % 3];
    TempDir dir;
    std::vector<std::string> args = spelling;
    args.push_back("out.pac");
    for (const std::string& name : write_entries(dir, contents))
      args.push_back(name);
    RunResult result = run_qymorvint_pack(args, dir.path());
    ASSERT_EQ(result.status, 0) << level << result.err;
    // Every entry must be compress2's stream at that level.
    std::vector<Region> regions = {{"header", make_archive({}, 7)}};
    for (size_t i = 0; i < contents.size(); ++i) {
      regions.push_back(
          {"level " + std::to_string(level) + " entry " + std::to_string(i + 1),
           compress_at(contents[i], level)});
    }
    expect_regions(read_file(dir.file("out.pac")), regions,
                   "level " + std::to_string(level));
    // Extraction gives back each entry's bytes, the empty one included.
    ASSERT_EQ(run_qymorvint({"out.pac"}, "", dir.path()).status, 0);
    std::vector<std::string> extracted;
    for (const std::string& name : list_dir(dir.file("#out.pac#")))
      extracted.push_back(read_file(dir.file("#out.pac#" + SEP + name)));
    EXPECT_TRUE(extracted == contents) << level;
  }
}

TEST(Pack, TwoThreadsWriteWhatOneThreadWould) {
  // Entries of many sizes, so that the two threads finish them out of
  // order, and a large one at the end, compressed ahead of its order: each
  // must still come out in its place as zlib makes it.
  std::vector<std::string> contents;
  // Random and text entries alternate, with growing sizes.
  for (int i = 0; i < 300; ++i) {
    contents.push_back(i % 2 ? random_bytes(100 + i * 37, i)
                             : text(200 + i * 53, i));
  }
  contents.push_back(text(3 << 20, 13));
  contents.push_back(random_bytes(2 << 20, 34));
  for (int i = 0; i < 100; ++i) contents.push_back(text(1000 + i, i));
  // 403 entries in all, the last one 5 MiB.
  contents.push_back(random_bytes(5 << 20, 35));
  TempDir dir;
  std::vector<std::string> args = {"-9", "out.pac"};
  for (const std::string& name : write_entries(dir, contents))
    args.push_back(name);
  RunResult result = run_qymorvint_pack(args, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<Region> regions = {
      {"header", make_archive({}, static_cast<uint32_t>(contents.size()))}};
  std::string lines;
  for (size_t i = 0; i < contents.size(); ++i) {
    regions.push_back(
        {"entry " + std::to_string(i + 1), compress_at(contents[i], 9)});
    // Each input is reported by name, in entry order.
    lines += "e" + std::to_string(i + 1) + ".datを処理終了\n";
  }
  expect_regions(read_file(dir.file("out.pac")), regions, "two threads");
  // The lines come in entry order too.
  EXPECT_EQ(result.out,
            console_text(lines + "out.pacを作成しました。（" +
                         std::to_string(contents.size()) + "ファイル）\n"));
}

TEST(Options, PackerUsageErrorsExitTwoWithTheUsageLine) {
  const std::string usage =
      "使い方: qyMorvint-pack [オプション]... 出力.pac ファイル..."
      "（--helpで説明を表示）\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An unknown short or long option, a level outside 0 to 9 or not a number, an empty --base= and
  // a -b with nothing after it.
  const Case cases[] = {
      {{"-x", "out.pac", "a.dat"},
       "qyMorvint-pack: -xというオプションはありません\n"},
      {{"--frobnicate", "out.pac", "a.dat"},
       "qyMorvint-pack: --frobnicateというオプションはありません\n"},
      {{"--level", "10", "out.pac", "a.dat"},
       "qyMorvint-pack: 圧縮レベル10は0から9までの数です\n"},
      {{"--level=x", "out.pac", "a.dat"},
       "qyMorvint-pack: 圧縮レベルxは0から9までの数です\n"},
      {{"--base=", "out.pac", "a.dat"},
       "qyMorvint-pack: オプション--baseには引数が必要です\n"},
      {{"out.pac", "a.dat", "-b"},
       "qyMorvint-pack: オプション-bには引数が必要です\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("a.dat"), "entry a");
    RunResult result = run_qymorvint_pack(c.args, dir.path());
    // Each case exits 2 with its message and then the usage line on stderr, and creates nothing.
    EXPECT_EQ(result.status, 2) << c.args[0];
    EXPECT_EQ(result.err, console_text(c.err + usage)) << c.args[0];
    EXPECT_EQ(result.out, "") << c.args[0];
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.dat"}));
  }
}

}  // namespace

}  // namespace qymorvint
