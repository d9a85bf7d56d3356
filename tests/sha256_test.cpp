// SHA-256 through the platform's own library, against the published test
// vectors, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace qymorvint {

namespace {

// The hash of data added in pieces of the given sizes, taken in turn.
std::string sha256_in_pieces(const std::string& data,
                             const std::vector<size_t>& pieces) {
  // Returns the hex of the digest of data, fed to add_to_sha256 in pieces whose sizes cycle
  // through the pieces list.
  Sha256 hash;
  Status started = start_sha256(&hash);
  EXPECT_TRUE(started.ok()) << system_error_text(started.error);
  size_t at = 0;
  // Each piece is capped at the bytes left: 100 bytes in pieces of {63, 64, 65} are fed as 63 then
  // 37. Empty data makes no add call at all, only start and finish.
  for (size_t i = 0; at < data.size(); ++i) {
    size_t size = std::min(pieces[i % pieces.size()], data.size() - at);
    add_to_sha256(&hash, data.data() + at, size);
    at += size;
  }
  unsigned char digest[SHA256_SIZE];
  Status finished = finish_sha256(&hash, digest);
  EXPECT_TRUE(finished.ok()) << system_error_text(finished.error);
  return hex_text(digest, sizeof(digest));
}

TEST(Sha256, KnownVectorsWholeAndInPieces) {
  struct Case {
    std::string data;
    const char* hash;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The piecings are: whole, byte by byte, sizes around the 64-byte block, and mixed sizes. With
  // {1} the million-byte case makes a million calls.
  const std::vector<std::vector<size_t>> piecings = {
      {1'000'000}, {1}, {63, 64, 65}, {1, 1000, 7, 4096, 55}};
  for (const Case& c : cases) {
    for (const std::vector<size_t>& pieces : piecings) {
      EXPECT_EQ(sha256_in_pieces(c.data, pieces), c.hash)
          << c.data.size() << " bytes in pieces of "
          << ::testing::PrintToString(pieces);
    }
  }
}

// A hash started again forgets what it was given before, finished or not.
TEST(Sha256, StartsAfresh) {
  // One hash object and one digest buffer serve three starts in turn. Only the last start's input,
  // "abc", may show in the result, which must equal the vector in the table above.
  Sha256 hash;
  unsigned char digest[SHA256_SIZE];
  ASSERT_TRUE(start_sha256(&hash).ok());
  add_to_sha256(&hash, "xyz", 3);
  ASSERT_TRUE(finish_sha256(&hash, digest).ok());
  ASSERT_TRUE(start_sha256(&hash).ok());
  add_to_sha256(&hash, "left unfinished", 15);
  ASSERT_TRUE(start_sha256(&hash).ok());
  add_to_sha256(&hash, "abc", 3);
  ASSERT_TRUE(finish_sha256(&hash, digest).ok());
  EXPECT_EQ(hex_text(digest, sizeof(digest)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HexTextIsLowercaseTwoDigitsABytes) {
  // 0x0f must come out as "0f", with its leading zero; a length of zero gives an empty string.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(hex_text(bytes, sizeof(bytes)), "000fa0ff5c");
  EXPECT_EQ(hex_text(bytes, 0), "");
}

}  // namespace

}  // namespace qymorvint
