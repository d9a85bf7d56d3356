// Writes the fuzz targets' seed archives into the directory given, each
// packed by the packer from small files of every content type: a whole
// one, one damaged in the middle of an entry, one cut short, one of many
// small entries (for the third thread's search) and a repack of the first
// with --base and one file changed. Given a second directory, writes the
// whole archive's index into it, for the index file's target.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pac/content_type.h"
#include "pac/index.h"
#include "pack/packer.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

// Reproducible bytes: text that compresses when text is true, else noise.
std::string filler(size_t size, uint32_t seed, bool text) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = text ? static_cast<char>('a' + (seed >> 16) % 6)
                : static_cast<char>(seed >> 16);
  }
  return bytes;
}

std::string write_entry(const std::string& name, const std::string& bytes) {
  return write_scratch_file(
      name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void pack_or_die(const std::string& output,
                 const std::vector<std::string>& files,
                 const PackOptions& options) {
  PackResult packed;
  if (!pack_archive(output, files, options, [](const std::string&) {}, &packed)
           .ok()) {
    std::fprintf(stderr, "could not pack %s\n", output.c_str());
    std::exit(1);
  }
}

void write_seed(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file ||
      std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::exit(1);
  }
}

// The index of the archive at path, each entry found by inflating it with
// zlib where the one before ended.
std::string encoded_index_of(const std::string& path) {
  std::string bytes = read_whole_file(path);
  ArchiveIndex index;
  index.path = path;
  std::memcpy(index.header, bytes.data(), PAC_HEADER_SIZE);
  std::string data(1 << 20, '\0');
  for (size_t offset = PAC_HEADER_SIZE; offset < bytes.size();) {
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) std::exit(1);
    stream.next_in = reinterpret_cast<Bytef*>(&bytes[offset]);
    stream.avail_in = static_cast<uInt>(bytes.size() - offset);
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = static_cast<uInt>(data.size());
    int status = inflate(&stream, Z_FINISH);
    IndexEntry entry;
    entry.offset = offset;
    entry.packed = stream.total_in;
    entry.size = stream.total_out;
    entry.adler32 = static_cast<uint32_t>(stream.adler);
    std::strcpy(entry.extension,
                detect_extension(reinterpret_cast<unsigned char*>(data.data()),
                                 entry.size));
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
      std::fprintf(stderr, "could not index %s\n", path.c_str());
      std::exit(1);
    }
    index.entries.push_back(entry);
    offset += entry.packed;
  }
  index.entries[0].has_sha256 = true;
  index.entries[0].sha256[0] = 0x5a;
  return encode_index(index);
}

}  // namespace

}  // namespace qymorvint

using namespace qymorvint;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DIRECTORY [INDEX_DIRECTORY]\n", argv[0]);
    return 2;
  }
  // The packer tells each archive it made; only failures matter here.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  std::string seeds = argv[1];
  fs::create_directories(seeds);
  clear_scratch();

  std::vector<std::string> files = {
      write_entry("seed1.bmp", "BM" + filler(300, 1, false)),
      write_entry("seed2.png", "\x89PNG\r\n\x1a\n" + filler(2000, 2, true)),
      write_entry("seed3.ogg", "OggS" + filler(500, 3, false)),
      write_entry("seed4.wav", "RIFF" + filler(4, 4, false) + "WAVEfmt " +
                                   filler(700, 4, true)),
      write_entry("seed5.dat", ""),
      write_entry("seed6.dat", filler(5000, 6, true)),
  };
  std::string good = seeds + "/good.pac";
  pack_or_die(good, files, PackOptions{});
  std::string bytes = read_whole_file(good);
  write_seed(seeds + "/cut.pac", bytes.substr(0, bytes.size() * 2 / 3));
  std::string damaged = bytes;
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4; ++i)
    damaged[i] = static_cast<char>(~damaged[i]);
  write_seed(seeds + "/damaged.pac", damaged);
  if (argc == 3) {
    fs::create_directories(argv[2]);
    write_seed(std::string(argv[2]) + "/good.idx", encoded_index_of(good));
  }

  std::vector<std::string> many;
  for (int i = 1; i <= 40; ++i) {
    many.push_back(write_entry("many" + std::to_string(i) + ".dat",
                               filler(64 + 37 * i, 100 + i, i % 3 != 0)));
  }
  pack_or_die(seeds + "/many.pac", many, PackOptions{});

  write_entry("seed6.dat", filler(5000, 7, true));
  PackOptions repack;
  repack.base = good;
  pack_or_die(seeds + "/repacked.pac", files, repack);
  return 0;
}
