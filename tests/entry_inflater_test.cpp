#include "pac/entry_inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "pac/fast_inflater.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// Compresses data in one go with a stream set up by the caller; ends it.
std::string finish_deflate(z_stream* stream, const std::string& data) {
  std::string out(deflateBound(stream, data.size()) + 32, '\0');
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream->avail_in = data.size();
  stream->next_out = reinterpret_cast<Bytef*>(out.data());
  stream->avail_out = out.size();
  deflate(stream, Z_FINISH);
  out.resize(stream->total_out);
  deflateEnd(stream);
  return out;
}

std::string with_dictionary(const std::string& data) {
  z_stream stream{};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  const char dictionary[] = "a preset dictionary";
  deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary),
                       sizeof(dictionary));
  return finish_deflate(&stream, data);
}

std::string gzip_wrapped(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
               Z_DEFAULT_STRATEGY);
  return finish_deflate(&stream, data);
}

// Both backends, and odd room sizes, must give the same entries and count
// the same growths of the output buffer.
struct Backend {
  bool use_fast;
  size_t room_size;
};
const Backend BACKENDS[] = {
    {true, 1 << 20}, {false, 1 << 20}, {true, 1000}, {false, 777}};

TEST(EntryInflater, ReadsEntriesBackToBackAcrossChunks) {
  // Incompressible entries store about their own size, so the later ones
  // start inside later 1 MiB chunks.
  std::vector<std::string> contents = {
      random_bytes(2'621'440, 1), "small entry", random_bytes(1'500'000, 2),
      std::string(3'000'000, 'z'), ""};
  std::string body;
  for (const std::string& content : contents) body += zlib_entry(content);
  for (const Backend& backend : BACKENDS) {
    InflatedBody archive(body + "bytes after the last entry", backend.use_fast,
                         backend.room_size);
    std::vector<uint64_t> growths;
    uint64_t packed = 0;
    for (const std::string& content : contents) {
      std::string data;
      EntryResult result = archive.next(&data);
      EXPECT_TRUE(result.status.ok());
      EXPECT_EQ(result.size, content.size());
      EXPECT_TRUE(data == content) << content.size();
      EXPECT_EQ(result.fast, backend.use_fast && fast_inflater_built());
      // The check value both backends report is zlib's of the bytes.
      EXPECT_EQ(result.adler32,
                adler32(adler32(0, nullptr, 0),
                        reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uInt>(content.size())));
      growths.push_back(result.growths);
      packed += result.packed_size;
    }
    // The 2.5 MiB entry grows the buffer to 3 MiB, which the later ones fit.
    EXPECT_EQ(growths, (std::vector<uint64_t>{2, 0, 0, 0, 0}));
    EXPECT_EQ(archive.capacity, 3u << 20);
    EXPECT_EQ(packed, body.size());
    EXPECT_EQ(archive.offset(), body.size());
  }
}

TEST(EntryInflater, ExactFitDoesNotGrowTheBuffer) {
  // Stored blocks push the trailer of this 1 MiB entry into the second
  // chunk: the full buffer must still not count as too small.
  for (const std::string& content :
       {std::string(1 << 20, 'a'), random_bytes(1 << 20, 3),
        random_bytes((1 << 20) + 1, 4)}) {
    for (const Backend& backend : BACKENDS) {
      InflatedBody archive(zlib_entry(content) + zlib_entry("next"),
                           backend.use_fast, backend.room_size);
      std::string data;
      EntryResult result = archive.next(&data);
      EXPECT_TRUE(result.status.ok());
      EXPECT_EQ(result.growths, content.size() > (1 << 20) ? 1u : 0u);
      EXPECT_TRUE(data == content);
      EXPECT_TRUE(archive.next(&data).status.ok());
      EXPECT_EQ(data, "next");
    }
  }
}

TEST(EntryInflater, ReportsFaultsInZlibsWords) {
  std::string entry = zlib_entry("some entry data, some entry data");
  std::string bad_check = entry;
  bad_check.back() ^= 0x01;
  std::string wide_window =
      entry;  // window field 8: 64 KiB, which zlib refuses
  wide_window[0] = static_cast<char>(0x88);
  wide_window[1] = static_cast<char>(0x1c);  // keeps the header check
  struct Case {
    const char* what;
    std::string body;
    Cause cause;
    const char* detail;
  };
  // Huffman codes that do not fill their code space, in streams whose
  // data never use the missing codes and whose Adler-32 is right.
  auto hex = [](const char* digits) {
    std::string bytes;
    for (; digits[0] && digits[1]; digits += 2)
      bytes +=
          static_cast<char>(std::stoi(std::string(digits, 2), nullptr, 16));
    return bytes;
  };
  const Case cases[] = {
      {"incomplete literal/length code",
       hex("789c05e00109000000c32064ddfa871818012600c4"), CAUSE_DAMAGED,
       "invalid literal/lengths set"},
      {"incomplete literal/length code, one byte out",
       hex("789c05c0010900000080a0adfe3f515a00620062"), CAUSE_DAMAGED,
       "invalid literal/lengths set"},
      {"incomplete distance code",
       hex("789c0de30109000000c32064ddfa87d836861305be01ea"), CAUSE_DAMAGED,
       "invalid distances set"},
      {"one distance code of length 2",
       hex("789c0de00109000000c32064ddfa87d8861305be01ea"), CAUSE_DAMAGED,
       "invalid distances set"},
      {"incomplete code length code",
       hex("789c05e00109000000c0206475fd430c0d012600c4"), CAUSE_DAMAGED,
       "invalid code lengths set"},
      {"preset dictionary", with_dictionary("dictionary data"), CAUSE_DAMAGED,
       "???"},
      {"gzip wrapper", gzip_wrapped("gzip data"), CAUSE_DAMAGED,
       "incorrect header check"},
      {"damaged Adler-32", bad_check, CAUSE_DAMAGED, "incorrect data check"},
      {"window field 8", wide_window, CAUSE_DAMAGED, "invalid window size"},
      {"cut inside the entry", entry.substr(0, entry.size() - 3), CAUSE_ENDED,
       ""},
      {"no entry at all", "", CAUSE_ENDED, ""},
  };
  for (const Case& c : cases) {
    for (const Backend& backend : BACKENDS) {
      InflatedBody archive(c.body, backend.use_fast, backend.room_size);
      std::string data;
      EntryResult result = archive.next(&data);
      EXPECT_EQ(result.status.cause, c.cause) << c.what;
      EXPECT_EQ(result.status.detail, c.detail) << c.what;
    }
  }
}

}  // namespace

}  // namespace qymorvint
