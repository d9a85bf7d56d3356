// Keep-going: what a damaged or cut-off archive still holds comes out under
// its own number, the damaged entry's beginning as <name>.damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// The extractor's output paths use the platform's separator, so the expected paths are built with
// it too.
const std::string SEP(1, PATH_SEPARATOR);

// Text-like entries: Huffman-coded, so that a few changed bytes break them.
std::vector<std::string> entry_contents() {
  std::vector<std::string> contents;
  // Entry i grows to at least 20,000 × i bytes, so entry 1 is about 20 KB and entry 6 about 120
  // KB, and each entry has its own size.
  for (int i = 1; i <= 6; ++i) {
    std::string text;
    for (int line = 0; text.size() < 20'000u * i; ++line) {
      // 7919 shares no factor with 1000, so the numbers run through all of 0 to 999 in a scattered
      // order before repeating, and neighbouring lines differ.
      text += "entry " + std::to_string(i) + " line " +
              std::to_string(line * 7919 % 1000) + "\n";
    }
    contents.push_back(text);
  }
  return contents;
}

// What zlib makes of bytes from an entry's start: the bytes it gives before
// it fails or the input ends, and its reason ("" when the input ended).
std::pair<std::string, std::string> zlib_partial(const std::string& bytes) {
  z_stream stream{};
  // inflateInit expects the zlib header, so damage to an entry's first two bytes fails at once.
  inflateInit(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string data;
  int status;
  // The loop ends at Z_STREAM_END for an intact entry, at Z_DATA_ERROR or a similar error on
  // damage, and at Z_BUF_ERROR when the input runs out.
  do {
    char chunk[4096];
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof(chunk);
    status = inflate(&stream, Z_NO_FLUSH);
    // Output from the failing call is kept as well, since it holds the last good bytes before the
    // fault.
    data.append(chunk, sizeof(chunk) - stream.avail_out);
  } while (status == Z_OK);
  std::string reason = status == Z_BUF_ERROR ? ""
                       : stream.msg          ? stream.msg
                                             : "???";
  inflateEnd(&stream);
  return {data, reason};
}

class Recovery : public testing::Test {
 protected:
  void SetUp() override {
    contents = entry_contents();
    // The six zlib entries are appended directly after what make_archive returns.
    archive = make_archive({}, 6);
    for (const std::string& content : contents) {
      starts.push_back(archive.size());
      archive += zlib_entry(content);
    }
    // The archive's end is pushed last, so starts[entry] - 1 is the last byte of every entry,
    // including entry 6.
    starts.push_back(archive.size());
  }
  // Runs the extractor with -k on the damaged archive and checks every
  // whole entry under its own number.
  RunResult extract(const std::string& damaged, const std::vector<int>& whole) {
    write_file(dir.file("x.pac"), damaged);
    // -k keeps the run going past a damaged entry.
    RunResult result = run_qymorvint({"-k", "x.pac"}, "", dir.path());
    for (int i : whole) {
      EXPECT_EQ(read_file(dir.file("#x.pac#" + SEP + "x" + std::to_string(i) +
                                   ".dat")),
                contents[i - 1])
          << i;
    }
    // The run still exits with status 1 when it recovers the other entries.
    EXPECT_EQ(result.status, 1);
    return result;
  }
  // The expected standard output line for file i, before console_text converts it for the console.
  std::string written(int i) {
    return "#x.pac#" + SEP + "x" + std::to_string(i) + ".datを処理終了\n";
  }
  std::string skipped(int entry) {
    // The range is inclusive: entry 3 covers starts[2] through starts[3] - 1.
    return std::to_string(starts[entry - 1]) + "～" +
           std::to_string(starts[entry] - 1) + "バイト目を読み飛ばしました\n";
  }

  TempDir dir;
  std::vector<std::string> contents;
  std::string archive;
  std::vector<size_t> starts;  // each entry's offset, then the archive's end
};

TEST_F(Recovery, BytesOverwrittenInsideAnEntry) {
  std::string damaged = archive;
  size_t middle = (starts[2] + starts[3]) / 2;
  // Eight 0xff bytes in the middle of entry 3 leave the bytes before them decodable.
  damaged.replace(middle, 8, std::string(8, '\xff'));
  // zlib is given the rest of the archive from entry 3 onward. It stops at the fault, so what it
  // outputs is what the .damaged file must hold.
  auto [partial, reason] = zlib_partial(damaged.substr(starts[2]));
  // These checks make sure zlib really reports the damage and that some good bytes come before it.
  // Without both, the test would not cover a partial save.
  ASSERT_FALSE(reason.empty());
  ASSERT_FALSE(partial.empty());

  RunResult result = extract(damaged, {1, 2, 4, 5, 6});
  std::string kept = "#x.pac#" + SEP + "x3.dat.damaged";
  EXPECT_EQ(read_file(dir.file(kept)), partial);
  EXPECT_EQ(result.out, console_text(written(1) + written(2) + written(4) +
                                     written(5) + written(6)));
  EXPECT_EQ(result.err,
            console_text("展開エラー（inflate関数）: " + reason +
                         "\n壊れているので飛ばします。(in    3ファイル目)\n"
                         "壊れる前までのデータを" +
                         kept + "に保存しました\n" + skipped(3) +
                         "x.pac：完全なファイル 5、壊れているか見つからない"
                         "ファイル 1\n"));
  // Five whole files and one .damaged file.
  EXPECT_EQ(list_dir(dir.file("#x.pac#")).size(), 6u);
}

TEST_F(Recovery, ADamagedEntryHeader) {
  std::string damaged = archive;
  // Changing the two header bytes makes zlib fail before it gives any output.
  damaged[starts[2]] = '\xff';
  damaged[starts[2] + 1] = '\xff';
  RunResult result = extract(damaged, {1, 2, 4, 5, 6});
  EXPECT_EQ(result.err,
            console_text("展開エラー（inflate関数）: incorrect header check\n"
                         "壊れているので飛ばします。(in    3ファイル目)\n" +
                         skipped(3) +
                         "x.pac：完全なファイル 5、壊れているか見つからない"
                         "ファイル 1\n"));
  // Nothing came out of entry 3, so there is no .damaged file.
  EXPECT_EQ(list_dir(dir.file("#x.pac#")).size(), 5u);
}

TEST_F(Recovery, ACutOffArchive) {
  // The cut falls three fifths of the way into entry 5. For example, if entry 5 spans bytes 1000
  // to 2000, the cut is at 1600.
  size_t cut = starts[4] + (starts[5] - starts[4]) * 3 / 5;
  auto [partial, reason] =
      zlib_partial(archive.substr(starts[4], cut - starts[4]));
  // The input simply ran out, and no corrupt data was hit. The run then reports entry 5 as partial
  // and entry 6 as missing, which gives the counts 4 and 2.
  ASSERT_EQ(reason, "");
  RunResult result = extract(archive.substr(0, cut), {1, 2, 3, 4});
  std::string kept = "#x.pac#" + SEP + "x5.dat.damaged";
  EXPECT_EQ(read_file(dir.file(kept)), partial);
  EXPECT_EQ(result.err,
            console_text("壊れているので飛ばします。(in    5ファイル目)\n"
                         "壊れる前までのデータを" +
                         kept + "に保存しました\n" + std::to_string(starts[4]) +
                         "バイト目から後に、展開できるファイルは見つかりません"
                         "でした\n"
                         "x.pac：完全なファイル 4、壊れているか見つからない"
                         "ファイル 2\n"));
}

TEST_F(Recovery, CombinesWithListAndTest) {
  std::string damaged = archive;
  // A zero first byte fails zlib's header check for entry 3.
  damaged[starts[2]] = 0;
  write_file(dir.file("x.pac"), damaged);
  RunResult list = run_qymorvint({"-lk", "x.pac"}, "", dir.path());
  EXPECT_EQ(list.status, 1);
  std::vector<std::string> numbers;
  size_t line = 0;
  // Only lines that start with a digit are entry lines, and their first space-delimited word is
  // the entry's number.
  while (line < list.out.size()) {
    size_t end = list.out.find('\n', line);
    if (std::isdigit(static_cast<unsigned char>(list.out[line])))
      numbers.push_back(list.out.substr(line, list.out.find(' ', line) - line));
    line = end + 1;
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "4", "5", "6"}));

  RunResult test = run_qymorvint({"-tk", "x.pac"}, "", dir.path());
  EXPECT_EQ(test.status, 1);
  EXPECT_EQ(test.out, "");
  EXPECT_NE(test.err.find(console_text(skipped(3))), std::string::npos);
  // With -t nothing is written, so not even the output folder appears.
  EXPECT_FALSE(file_exists(dir.file("#x.pac#")));
}

TEST_F(Recovery, WithoutKeepGoingTheFirstFaultStops) {
  std::string damaged = archive;
  damaged[starts[2]] = 0;
  write_file(dir.file("x.pac"), damaged);
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            console_text("展開エラー（inflate関数）: incorrect header check\n"
                         "終了します。(in    3ファイル目)\n"));
  // Without -k, entries 1 and 2 are written before the fault in entry 3 stops the run.
  EXPECT_EQ(list_dir(dir.file("#x.pac#")).size(), 2u);
}

}  // namespace

namespace {

// Damage across the border of two entries loses the second one's start:
// the entries found after it still get their true numbers, counted back
// from the archive's end, and the lost numbers are told.
TEST(RecoveryNumbers, DamageAcrossABorderKeepsTheTrueNumbers) {
  std::vector<std::string> contents;
  // entry_contents repeats every six entries, so each entry's number is appended on the next line
  // to make all ten different.
  for (int i = 1; i <= 10; ++i) contents.push_back(entry_contents()[i % 6]);
  for (int i = 0; i < 10; ++i) contents[i] += "entry " + std::to_string(i + 1);
  std::string archive = make_archive({}, 10);
  std::vector<size_t> starts;
  for (const std::string& content : contents) {
    starts.push_back(archive.size());
    archive += zlib_entry(content);
  }
  struct Case {
    const char* what;
    std::vector<int> borders;  // overwritten across the start of these
    // The files written whole, by number, and the entries they hold: the
    // entries between two damages are numbered on, as best known.
    std::map<int, int> whole;
    std::string lines;  // the numbers' lines on standard error
  };
  const Case cases[] = {
      {"one border",
       {5},
       {{1, 1}, {2, 2}, {3, 3}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}},
       "5ファイル目は見つかりませんでした\n"},
      {"two borders",
       {3, 7},
       {{1, 1}, {3, 4}, {4, 5}, {8, 8}, {9, 9}, {10, 10}},
       "3～5ファイル目の番号は確かではありません（前の壊れた所でファイルが"
       "失われたかもしれません）\n"
       "6～7ファイル目は見つかりませんでした\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string damaged = archive;
    for (int border : c.borders)
      damaged.replace(starts[border - 1] - 6, 12, std::string(12, '\x55'));
    write_file(dir.file("x.pac"), damaged);
    RunResult result = run_qymorvint({"-k", "x.pac"}, "", dir.path());
    EXPECT_EQ(result.status, 1) << c.what;
    for (int i = 1; i <= 10; ++i) {
      // With ten entries, the names are padded to two digits: x01.dat through x10.dat.
      std::string name =
          std::string(i < 10 ? "x0" : "x") + std::to_string(i) + ".dat";
      std::string path = dir.file("#x.pac#" + SEP + name);
      bool whole = c.whole.count(i) > 0;
      // Every number not in whole must have no file, so a wrongly numbered file also fails here.
      EXPECT_EQ(file_exists(path), whole) << c.what << " " << name;
      if (whole) {
        EXPECT_EQ(read_file(path), contents[c.whole.at(i) - 1]) << name;
      }
    }
    auto number_lines = [](const std::string& err) {
      std::string lines;
      for (size_t at = 0; at < err.size();) {
        // This assumes that every line on standard error ends with '\n'.
        size_t end = err.find('\n', at) + 1;
        std::string line = err.substr(at, end - at);
        if (line.find(console_text("ファイル目は見つかり")) !=
                std::string::npos ||
            line.find(console_text("番号は確か")) != std::string::npos) {
          lines += line;
        }
        at = end;
      }
      return lines;
    };
    EXPECT_EQ(number_lines(result.err), console_text(c.lines))
        << c.what << result.err;

    // Listing and testing tell the same numbers.
    RunResult list = run_qymorvint({"-lk", "x.pac"}, "", dir.path());
    std::string numbers;
    for (size_t at = 0; at < list.out.size();) {
      size_t end = list.out.find('\n', at) + 1;
      if (std::isdigit(static_cast<unsigned char>(list.out[at])))
        numbers += list.out.substr(at, list.out.find(' ', at) - at) + " ";
      at = end;
    }
    std::string expected;
    // std::map iterates in ascending number order, matching the order of the listing.
    for (auto [number, entry] : c.whole)
      expected += std::to_string(number) + " ";
    EXPECT_EQ(numbers, expected) << c.what;
    RunResult test = run_qymorvint({"-tk", "x.pac"}, "", dir.path());
    EXPECT_EQ(number_lines(test.err), console_text(c.lines)) << c.what;
  }
}

}  // namespace

}  // namespace qymorvint
