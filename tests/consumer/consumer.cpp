// A program of libqymorvint's users, built against the installed
// libqymorvint-dev: the library's version, the archive's count of entries,
// then a line per entry with its number, its size and the Adler-32 of its
// first 64 bytes.
#include <qymorvint/qymorvint.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// zlib's Adler-32, written out so that the program links libqymorvint alone.
static uint32_t adler32(const std::string& bytes, size_t length) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < length; ++i) {
    a = (a + static_cast<unsigned char>(bytes[i])) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("libqymorvint %s\n", qymorvint::library_version());
  std::unique_ptr<qymorvint::Archive> archive;
  qymorvint::Status status =
      qymorvint::Archive::open(argv[1], qymorvint::OpenOptions(), &archive);
  if (status.ok()) std::printf("%u entries\n", archive->entry_count());
  std::string bytes;
  for (uint32_t number = 1; status.ok() && number <= archive->entry_count(); ++number) {
    status = archive->read_entry(number, &bytes);
    if (status.ok())
      std::printf("%u %zu %08x\n", number, bytes.size(),
                  adler32(bytes, std::min<size_t>(bytes.size(), 64)));
  }
  if (!status.ok())
    std::fprintf(stderr, "%s: failed: cause %d, entry %u, error %d, %s\n", argv[1],
                 static_cast<int>(status.cause), status.entry, status.error,
                 status.detail.c_str());
  return status.ok() ? 0 : 1;
}
