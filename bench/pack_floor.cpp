// The floor the packer is measured against: the packer as it was first
// written, kept fixed. One thread; each file deflated in turn as one zlib
// stream at the default level and window, read and written in 1 MiB chunks,
// straight into the output after the 12-byte header. No checks, no
// messages, no temporary name.
//   qyMorvint_pack_floor OUTPUT FILE...
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

constexpr size_t CHUNK_SIZE = 1 << 20;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  // "PAC", a zero byte, the entry count, the version 3; little-endian.
  uint32_t count = argc - 2;
  unsigned char header[12] = {'P', 'A', 'C', 0};
  for (int i = 0; i < 4; ++i) header[4 + i] = count >> (8 * i);
  header[8] = 3;
  std::fwrite(header, 1, sizeof(header), out);

  auto* in_chunk = static_cast<unsigned char*>(std::malloc(CHUNK_SIZE));
  auto* out_chunk = static_cast<unsigned char*>(std::malloc(CHUNK_SIZE));
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return 1;
  for (int i = 2; i < argc; ++i) {
    FILE* in = std::fopen(argv[i], "rb");
    if (!in) return 1;
    deflateReset(&stream);
    int flush;
    do {
      size_t got = std::fread(in_chunk, 1, CHUNK_SIZE, in);
      flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
      stream.next_in = in_chunk;
      stream.avail_in = got;
      do {
        stream.next_out = out_chunk;
        stream.avail_out = CHUNK_SIZE;
        deflate(&stream, flush);
        std::fwrite(out_chunk, 1, CHUNK_SIZE - stream.avail_out, out);
      } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    std::fclose(in);
  }
  deflateEnd(&stream);
  return std::fclose(out) == 0 ? 0 : 1;
}
