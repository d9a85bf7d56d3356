/*
 * Builds archive bytes for the tests (zlib entries, zero-filled entries of any size, the PAC
 * header), and provides temporary directories, UTF-8 file access, runs of the two programs under a
 * chosen language, and the test main. main records the folder of the test binary in
 * g_test_binary_dir, which run_qymorvint and run_qymorvint_pack put before the program names, and
 * sets the language and a private cache folder before any test runs. set_language writes this
 * process's environment, which each child inherits, so every run first resets to Japanese and then
 * applies the RunLimits overrides. InflatedBody writes bytes to a temporary file and passes them
 * to inflate_entry one call at a time.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "messages.h"
#include "platform/platform.h"

namespace qymorvint {

namespace fs = std::filesystem;

// Set once by main; when argv[0] holds no folder part it becomes "." plus the separator.
std::string g_test_binary_dir;

std::string zlib_entry(const std::string& data) {
  // compressBound gives the worst-case size, so compress cannot run out of room; out is then cut
  // to the size actually written. The result is zlib-wrapped, with header and Adler-32.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  int status =
      compress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(data.data()), data.size());
  EXPECT_EQ(status, Z_OK);
  out.resize(size);
  return out;
}

namespace {

// Raw deflate of size zeros, ended with a full flush (when finish is
// false) so that such pieces can follow one another.
std::string deflate_zeros(size_t size, bool finish) {
  z_stream stream{};
  // windowBits -15 makes raw deflate with no header or trailer, so zero_entry can add its own
  // around the pieces.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflate is called only once, so out must hold the whole piece: deflateBound's estimate plus 64
  // bytes.
  std::vector<unsigned char> zeros(size), out(deflateBound(&stream, size) + 64);
  stream.next_in = zeros.data();
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // Z_FULL_FLUSH ends on a byte boundary and resets the history, so the same bytes stay valid
  // wherever the piece is placed. Only the final piece, made with Z_FINISH, carries the last
  // block.
  deflate(&stream, finish ? Z_FINISH : Z_FULL_FLUSH);
  std::string piece(reinterpret_cast<char*>(out.data()), stream.total_out);
  deflateEnd(&stream);
  return piece;
}

}  // namespace

std::string zero_entry(uint64_t size) {
  // Whole mebibytes as one repeated piece: gigabytes are made at once.
  static const std::string MEBIBYTE = deflate_zeros(1 << 20, false);
  std::string entry = "\x78\xda";
  // Example: 3 MiB + 5 bytes gives size >> 20 = 3 copies of MEBIBYTE, then a finishing piece of 5
  // zeros.
  for (uint64_t i = 0; i < size >> 20; ++i) entry += MEBIBYTE;
  entry += deflate_zeros(size & ((1 << 20) - 1), true);
  // Adler-32 of zeros: the low sum stays 1, the high one is size mod 65521.
  uint32_t adler = static_cast<uint32_t>(size % 65521) << 16 | 1;
  // The checksum is appended most significant byte first, as the zlib trailer stores it.
  for (int shift = 24; shift >= 0; shift -= 8)
    entry += static_cast<char>(adler >> shift);
  return entry;
}

std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  // Least significant byte first, so 1 becomes the bytes 01 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string make_archive(const std::vector<std::string>& entries,
                         uint32_t entry_count, uint32_t version) {
  std::string archive =
      std::string("PAC", 4) + le32(entry_count) + le32(version);
  for (const std::string& entry : entries) archive += entry;
  return archive;
}

std::string make_archive_of(const std::vector<std::string>& contents) {
  std::vector<std::string> entries;
  for (const std::string& content : contents)
    entries.push_back(zlib_entry(content));
  return make_archive(entries, static_cast<uint32_t>(entries.size()));
}

std::string random_bytes(size_t size, uint32_t seed) {
  // A fixed seed gives the same bytes on every run; each byte keeps the low 8 bits of one 32-bit
  // output.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TempDir::TempDir() {
  // Seeded once from random_device. create_directory returns false when the name exists, so the
  // loop draws another number until a new folder is made.
  static std::mt19937_64 generator(std::random_device{}());
  fs::path dir;
  do {
    dir = fs::temp_directory_path() /
          ("qymorvint-test-" + std::to_string(generator()));
  } while (!fs::create_directory(dir));
  path_ = utf8_path(dir);
}

// remove_tree is used rather than a plain delete, so folders a test left locked or read-only are
// still removed.
TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::file(const std::string& name) const {
  return path_ + PATH_SEPARATOR + name;
}

std::string utf8_path(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = open_test_file(path, "wb");
  // A failed ASSERT returns from write_file only: the test is marked failed but the caller goes
  // on.
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

bool file_exists(const std::string& path) {
  FILE* file = open_test_file(path, "rb");
  if (file) std::fclose(file);
  // Existence here means the file can be opened for reading.
  return file != nullptr;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  FILE* file = open_test_file(path, "rb");
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  if (!file) return bytes;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

FileIdentity identity_of(const std::string& path) {
  File file;
  FileIdentity identity;
  // When opening fails, a default identity is returned along with the recorded failure.
  EXPECT_TRUE(open_input_file(path, &file).ok());
  if (file) {
    EXPECT_TRUE(file_identity(file.get(), &identity).ok());
  }
  return identity;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be listed gives an empty list. Sorting makes comparisons independent of
  // directory order.
  for (const auto& item : fs::directory_iterator(test_path(path), error)) {
    names.push_back(utf8_path(item.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string without_cr(std::string text) {
  // Removing CR lets Windows CRLF output compare equal to expectations written with LF.
  std::erase(text, '\r');
  return text;
}

}  // namespace

std::string captured_stderr() {
  return without_cr(testing::internal::GetCapturedStderr());
}

std::string captured_text(const std::string& utf8) {
  // The expected text goes through the same code page conversion as real console output, but keeps
  // plain line feeds.
  return without_cr(console_text(utf8));
}

namespace {

// The tests that check the programs' Japanese texts run under a Japanese
// language; the others choose theirs.
void set_language(const RunLimits& limits) {
  // The empty values unset LC_ALL and LC_MESSAGES, so LANGUAGE and LANG decide. The variables
  // persist between runs, which is why every run resets them before applying its overrides.
  const std::pair<std::string, std::string> JAPANESE[] = {
      {"LANGUAGE", "ja"},
      {"LANG", "ja_JP.UTF-8"},
      {"LC_ALL", ""},
      {"LC_MESSAGES", ""}};
  for (const auto& [name, value] : JAPANESE) set_test_environment(name, value);
  for (const auto& [name, value] : limits.language)
    set_test_environment(name, value);
}

}  // namespace

RunLimits english() {
  RunLimits limits;
  // An empty LANGUAGE removes it, leaving LANG to choose English.
  limits.language = {{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}};
  return limits;
}

RunResult run_qymorvint(const std::vector<std::string>& args,
                        const std::string& input, const std::string& dir,
                        const RunLimits& limits) {
  set_language(limits);
  // The name has no extension; the Windows run_program appends ".exe".
  return run_program(g_test_binary_dir + "qyMorvint", args, input, dir, limits);
}

RunResult run_qymorvint_pack(const std::vector<std::string>& args,
                             const std::string& dir, const RunLimits& limits) {
  set_language(limits);
  return run_program(g_test_binary_dir + "qyMorvint-pack", args, "", dir,
                     limits);
}

}  // namespace qymorvint

using namespace qymorvint;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // argv[0] is read after InitGoogleTest has removed the test framework's own flags.
  std::string self = argv[0];
  size_t cut = base_name_offset(self);
  g_test_binary_dir = self.substr(0, cut);
  if (g_test_binary_dir.empty())
    g_test_binary_dir = std::string(".") + PATH_SEPARATOR;
  // Texts printed by the tests' own process, and the system's reasons that
  // the tests expect, in the language the programs run in by default.
  set_language(RunLimits());
  // choose_language runs after set_language has set this process's environment.
  choose_language();
  // The programs' indexes go to a cache folder of this process's own,
  // never the user's: each test starts with none.
  TempDir cache;
  // Both variables are set on every platform.
  set_test_environment("XDG_CACHE_HOME", cache.path());
  set_test_environment("LOCALAPPDATA", cache.path());
  return RUN_ALL_TESTS();
}

InflatedBody::InflatedBody(const std::string& bytes, bool use_fast,
                           size_t room_size)
    : file_(std::tmpfile()), room_size_(room_size) {
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  // Rewound so that reading starts at the first byte written.
  std::rewind(file_);
  start_archive_input(&input_, file_, 0);
  inflater_.use_fast = use_fast;
}

InflatedBody::~InflatedBody() { std::fclose(file_); }

EntryResult InflatedBody::next(std::string* data) {
  // Each call collects into a new CollectOutput of room_size_, so *data holds only this call's
  // output, not what earlier calls produced.
  CollectOutput output(room_size_);
  EntryResult result = inflate_entry(&inflater_, &input_, &output, &capacity);
  *data = output.data;
  return result;
}
