/*
 * Feeds decode_pac_header byte strings and checks its verdict on a twelve-byte header: a four-byte
 * signature whose last byte is zero, a little-endian entry count and a version that must be
 * PAC_VERSION. A wrong signature or fewer than twelve bytes is unsupported, and a wrong version,
 * even one in the high byte, is reported on its own. A valid header followed by more bytes must
 * yield its count and version.
 */
#include "pac/pac_header.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qymorvint {

namespace {

struct HeaderCase {
  const char* what;
  std::string bytes;
  HeaderCheck expected;
};

TEST(PacHeader, DecodesAndChecks) {
  const HeaderCase cases[] = {
      {"valid", std::string("PAC\0", 4) + le32(0x01020304) + le32(3),
       HEADER_OK},
      {"fourth byte not zero", "PACK" + le32(1) + le32(3),
       HEADER_NOT_SUPPORTED},
      {"other signature",
       "\x7f"
       "ELF" +
           le32(1) + le32(3),
       HEADER_NOT_SUPPORTED},
      {"version 2", std::string("PAC\0", 4) + le32(1) + le32(2),
       HEADER_WRONG_VERSION},
      {"version 4", std::string("PAC\0", 4) + le32(1) + le32(4),
       HEADER_WRONG_VERSION},
      {"version in the high byte",
       std::string("PAC\0", 4) + le32(1) + le32(0x03000000),
       HEADER_WRONG_VERSION},
      {"eleven bytes",
       std::string("PAC\0", 4) + le32(1) + std::string("\3\0\0", 3),
       HEADER_NOT_SUPPORTED},
      {"empty", "", HEADER_NOT_SUPPORTED},
  };
  for (const HeaderCase& c : cases) {
    PacHeader header;
    EXPECT_EQ(decode_pac_header(
                  reinterpret_cast<const unsigned char*>(c.bytes.data()),
                  c.bytes.size(), &header),
              c.expected)
        << c.what;
  }
  PacHeader header;
  std::string valid = cases[0].bytes + "entries";
  ASSERT_EQ(
      decode_pac_header(reinterpret_cast<const unsigned char*>(valid.data()),
                        valid.size(), &header),
      HEADER_OK);
  // The count comes back as written, so its four bytes are read in little-endian order.
  EXPECT_EQ(header.entry_count, 0x01020304u);
  EXPECT_EQ(header.version, PAC_VERSION);
}

}  // namespace

}  // namespace qymorvint
