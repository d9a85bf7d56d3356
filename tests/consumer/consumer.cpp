// A program of libqymorvint's users, built against the installed
// libqymorvint-dev: the library's version, the archive's count of entries,
// then a line per entry with its number, the size of the bytes read and
// the Adler-32 the library tells of it.
#include <qymorvint/qymorvint.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("libqymorvint %s\n", qymorvint::library_version());
  std::unique_ptr<qymorvint::Archive> archive;
  qymorvint::Status status =
      qymorvint::Archive::open(argv[1], qymorvint::OpenOptions(), &archive);
  if (status.ok()) std::printf("%u entries\n", archive->entry_count());
  std::string bytes;
  for (uint32_t number = 1; status.ok() && number <= archive->entry_count(); ++number) {
    qymorvint::EntryInfo info;
    status = archive->entry(number, &info);
    if (status.ok()) status = archive->read_entry(number, &bytes);
    if (status.ok()) std::printf("%u %zu %08x\n", number, bytes.size(), info.adler32);
  }
  if (!status.ok())
    std::fprintf(stderr, "%s: failed: cause %d, entry %u, error %d, %s\n", argv[1],
                 static_cast<int>(status.cause), status.entry, status.error,
                 status.detail.c_str());
  return status.ok() ? 0 : 1;
}
