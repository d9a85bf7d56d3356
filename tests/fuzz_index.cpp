// libFuzzer target: any bytes as an index file, as they are and with their
// CRC-32 made right, so that the checks behind it are reached too. Whatever
// decodes encodes back to the very same bytes: an index has one spelling.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pac/index.h"

using namespace qymorvint;

namespace {

void check_round_trip(const unsigned char* data, size_t size) {
  ArchiveIndex index;
  if (!decode_index(data, size, &index)) return;
  std::string bytes = encode_index(index);
  if (bytes.size() != size || std::memcmp(bytes.data(), data, size) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_round_trip(data, size);
  if (size < 4) return 0;
  std::string fixed(reinterpret_cast<const char*>(data), size);
  uLong crc = crc32_z(crc32(0, Z_NULL, 0), data, size - 4);
  for (int i = 0; i < 4; ++i)
    fixed[size - 4 + i] = static_cast<char>(crc >> (8 * i));
  check_round_trip(reinterpret_cast<const unsigned char*>(fixed.data()), size);
  return 0;
}
