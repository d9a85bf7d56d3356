/*
 * Reads, checks and writes the 12-byte archive header. decode_pac_header tells apart a file with
 * too few bytes or no PAC signature from one of another version. open_pac_archive opens the file,
 * reads its first 12 bytes and maps that result to a Status naming the path. encode_pac_header
 * writes the header of the one version that is read.
 */
#include "pac/pac_header.h"

#include <cstring>

#include "platform/platform.h"

namespace qymorvint {

namespace {

uint32_t read_le32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) |
         static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

void write_le32(uint32_t value, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

HeaderCheck decode_pac_header(const unsigned char* bytes, size_t size,
                              PacHeader* header) {
  static const unsigned char SIGNATURE[4] = {'P', 'A', 'C', 0};
  // The size is tested first, so memcmp never reads past the bytes given.
  if (size < PAC_HEADER_SIZE || std::memcmp(bytes, SIGNATURE, 4) != 0) {
    return HEADER_NOT_SUPPORTED;
  }
  std::memcpy(header->signature, bytes, 4);
  header->entry_count = read_le32(bytes + 4);
  header->version = read_le32(bytes + 8);
  // The fields are filled in even for a wrong version, so the caller can see which version the
  // file has.
  return header->version == PAC_VERSION ? HEADER_OK : HEADER_WRONG_VERSION;
}

Status open_pac_archive(const std::string& path, File* archive,
                        PacHeader* header) {
  Status opened = open_input_file(path, archive);
  if (!opened.ok()) return opened;
  unsigned char bytes[PAC_HEADER_SIZE];
  size_t size = 0;
  // A header that cannot be read whole is no archive this reads.
  read_input_at(archive->get(), 0, bytes, sizeof(bytes), &size);
  switch (decode_pac_header(bytes, size, header)) {
    case HEADER_OK:
      return Status();
    case HEADER_NOT_SUPPORTED:
      return failure(CAUSE_NOT_SUPPORTED, path);
    case HEADER_WRONG_VERSION:
      return failure(CAUSE_WRONG_VERSION, path);
  }
  // This is reached only for a value outside the three enumerators.
  return failure(CAUSE_NOT_SUPPORTED, path);
}

void encode_pac_header(uint32_t entry_count,
                       unsigned char bytes[PAC_HEADER_SIZE]) {
  // Copies "PAC" with its terminating zero, which is the signature's fourth byte.
  std::memcpy(bytes, "PAC", 4);
  write_le32(entry_count, bytes + 4);
  write_le32(PAC_VERSION, bytes + 8);
}

}  // namespace qymorvint
