// Large archives are decoded on two threads: entries decoded ahead, from a
// guessed start, must come out exactly as the decoding in order gives them.
#include "pac/scan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "pac/pac_header.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

const std::string SEP(1, PATH_SEPARATOR);
const std::string BUFFER_LINES =
    "展開エラー（inflate関数）：出力バッファーが足りません。\n";
const std::string GROWN = "主力バッファ+1MB\n";

// Forty entries of 300 KB that do not compress, the seventh and the
// thirtieth past 1 MiB: about 14 MB, so that a second thread decodes ahead.
std::vector<std::string> large_contents() {
  std::vector<std::string> contents;
  for (int i = 0; i < 40; ++i) {
    size_t size = i == 6 || i == 29 ? 1'500'000 + i : 300'000 + i;
    contents.push_back((i % 3 == 0 ? "BM" : "") + random_bytes(size, i));
  }
  return contents;
}

std::string name_of(int i, const std::vector<std::string>& contents) {
  std::string name = i < 9 ? "x0" : "x";
  name += std::to_string(i + 1);
  name += contents[i].rfind("BM", 0) == 0 ? ".bmp" : ".dat";
  return name;
}

// What the program prints for entries first to last of contents: each
// written line, the growth lines where the 1 MiB-step buffer grows.
void expected_lines(const std::vector<std::string>& contents, int last,
                    std::string* out, std::string* err) {
  uint64_t capacity = OUTPUT_BUFFER_STEP;
  for (int i = 0; i <= last; ++i) {
    for (uint64_t n = grow_to_fit(contents[i].size(), &capacity); n > 0; --n) {
      *err += BUFFER_LINES;
      *out += GROWN;
    }
    *out += "#x.pac#" + SEP + name_of(i, contents) + "を処理終了\n";
  }
}

TEST(DecodeAhead, LargeArchivesComeOutAsInOrder) {
  std::vector<std::string> contents = large_contents();
  TempDir dir;
  write_file(dir.file("x.pac"), make_archive_of(contents));
  for (int run = 0; run < 2; ++run) {  // the second over the first's files
    RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
    std::string out, err;
    expected_lines(contents, 39, &out, &err);
    EXPECT_EQ(result.out, console_text(out));
    EXPECT_EQ(result.err, console_text(err));
    EXPECT_EQ(result.status, 0);
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(read_file(dir.file("#x.pac#" + SEP + name_of(i, contents))) ==
                  contents[i])
          << i;
    }
    EXPECT_EQ(list_dir(dir.file("#x.pac#")).size(), 40u);
  }
}

TEST(DecodeAhead, ADamagedEntryFarOnIsToldInOrder) {
  std::vector<std::string> contents = large_contents();
  std::vector<std::string> entries;
  for (const std::string& content : contents)
    entries.push_back(zlib_entry(content));
  entries[34][entries[34].size() / 2] ^= 0x20;  // in the second half
  TempDir dir;
  write_file(dir.file("x.pac"), make_archive(entries, 40));
  RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
  std::string out, err;
  expected_lines(contents, 33, &out, &err);
  EXPECT_EQ(result.out, console_text(out));
  EXPECT_EQ(
      result.err,
      console_text(err + "展開エラー（inflate関数）: incorrect data check\n"
                         "終了します。(in   35ファイル目)\n"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(list_dir(dir.file("#x.pac#")).size(), 34u);
}

TEST(DecodeAhead, AFalseStartInsideAnEntryIsLeftBehind) {
  // The middle of this archive lies in a stored entry that holds a whole
  // zlib stream: a start the search may take, which the decoding in order
  // never reaches.
  std::string inner = zlib_entry(random_bytes(20'000, 77));
  std::string stored_content =
      random_bytes(6'000'000, 1) + inner + random_bytes(6'000'000, 2);
  z_stream stream{};
  deflateInit(&stream, 0);
  std::string stored(deflateBound(&stream, stored_content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(stored_content.data());
  stream.avail_in = static_cast<uInt>(stored_content.size());
  stream.next_out = reinterpret_cast<Bytef*>(stored.data());
  stream.avail_out = static_cast<uInt>(stored.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  stored.resize(stream.total_out);
  deflateEnd(&stream);
  std::string archive =
      make_archive({zlib_entry("first"), stored, zlib_entry("last")}, 3);
  size_t at = archive.find(inner);  // whole, within one stored block
  ASSERT_NE(at, std::string::npos);
  ASSERT_LT(at, archive.size() / 2 + 20'000);
  TempDir dir;
  write_file(dir.file("x.pac"), archive);
  RunResult result = run_qymorvint({"-q", "x.pac"}, "", dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(list_dir(dir.file("#x.pac#")),
            (std::vector<std::string>{"x1.dat", "x2.dat", "x3.dat"}));
  EXPECT_TRUE(read_file(dir.file("#x.pac#" + SEP + "x2.dat")) ==
              stored_content);
}

TEST(DecodeAhead, TheEntryCountStillBounds) {
  std::vector<std::string> contents = large_contents();
  std::vector<std::string> entries;
  for (const std::string& content : contents)
    entries.push_back(zlib_entry(content));
  TempDir dir;
  write_file(dir.file("x.pac"), make_archive(entries, 30));  // 10 more stored
  RunResult result = run_qymorvint({"-l", "x.pac"}, "", dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find(console_text("合計 30ファイル")), std::string::npos)
      << result.out;
}

// The entries decoded ahead really are: some reach the pipeline decoded by
// the third thread.
TEST(DecodeAhead, TheThirdThreadDoesItsShare) {
  std::vector<std::string> contents = large_contents();
  TempDir dir;
  std::string archive = make_archive_of(contents);
  write_file(dir.file("x.pac"), archive);
  File archive_file;
  ASSERT_TRUE(open_input_file(dir.file("x.pac"), &archive_file).ok());
  FILE* file = archive_file.get();
  ScanJob job;
  job.archive = file;
  job.archive_size = archive.size();
  job.entry_count = 40;
  ArchiveInput input;
  ASSERT_TRUE(start_archive_input(&input, file, PAC_HEADER_SIZE));
  int in_order = 0, ahead = 0;
  std::vector<uint32_t> indexes;
  Status run = run_pipeline(
      [&](Pipeline* pipeline) { decode_entries(pipeline, &input, job); },
      [&](Event& event) {
        // A slow consumer, as writing files is: the decoding in order waits
        // for free chunks, the third thread does not. Slow enough that the
        // third thread finds its start first even under ThreadSanitizer
        // with another test running beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (event.kind == EVENT_END) ++in_order;
        if (event.kind == EVENT_WRITTEN) ++ahead;
        if (event.kind == EVENT_END || event.kind == EVENT_WRITTEN)
          indexes.push_back(event.index);
        return true;
      });
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(in_order + ahead, 40);
  EXPECT_GT(ahead, 5);
  for (uint32_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], i + 1);
}

}  // namespace

}  // namespace qymorvint
