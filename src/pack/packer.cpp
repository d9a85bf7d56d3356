#include "pack/packer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "archive/pac_header.h"
#include "messages.h"
#include "owners.h"
#include "platform/platform.h"

namespace {

constexpr size_t CHUNK_SIZE = 1 << 20;

struct DeflateStreamDeleter {
  void operator()(z_stream* stream) const {
    deflateEnd(stream);
    delete stream;
  }
};

// The entry number of name, or 0 when it is no entry file of the stem.
unsigned long entry_number(const std::string& name, const std::string& stem) {
  static const char* const EXTENSIONS[] = {".bmp", ".png", ".ogg", ".wav",
                                           ".dat"};
  if (name.size() < stem.size() + 5 || name.compare(0, stem.size(), stem) != 0)
    return 0;
  std::string extension = name.substr(name.size() - 4);
  if (std::none_of(std::begin(EXTENSIONS), std::end(EXTENSIONS),
                   [&](const char* known) { return extension == known; })) {
    return 0;
  }
  std::string digits = name.substr(stem.size(), name.size() - 4 - stem.size());
  if (digits.size() > 10 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::strtoul(digits.c_str(), nullptr, 10);
}

// Compresses the input file onto out as one zlib stream. False with the
// failure printed.
bool append_entry(const std::string& input, TempFile* out,
                  const std::string& output, z_stream* stream,
                  unsigned char* in_chunk, unsigned char* out_chunk) {
  int error = 0;
  File file(open_input_file(input, &error));
  if (!file) {
    print_message(MSG_PACK_READ_FAILED, input.c_str());
    print_reason(MSG_PACK_READ_FAILED, error);
    return false;
  }
  deflateReset(stream);
  int flush;
  do {
    size_t got = std::fread(in_chunk, 1, CHUNK_SIZE, file.get());
    if (std::ferror(file.get())) {
      print_message(MSG_PACK_READ_FAILED, input.c_str());
      print_reason(MSG_PACK_READ_FAILED, errno ? errno : EIO);
      return false;
    }
    flush = std::feof(file.get()) ? Z_FINISH : Z_NO_FLUSH;
    stream->next_in = in_chunk;
    stream->avail_in = static_cast<uInt>(got);
    do {
      stream->next_out = out_chunk;
      stream->avail_out = CHUNK_SIZE;
      deflate(stream, flush);
      size_t have = CHUNK_SIZE - stream->avail_out;
      if (!write_temp_file(out, out_chunk, have, &error)) {
        print_message(MSG_PACK_WRITE_FAILED, output.c_str());
        print_reason(MSG_PACK_WRITE_FAILED, error);
        return false;
      }
    } while (stream->avail_out == 0);
  } while (flush != Z_FINISH);
  return true;
}

bool write_failed(const std::string& output, int error) {
  print_message(MSG_PACK_WRITE_FAILED, output.c_str());
  print_reason(MSG_PACK_WRITE_FAILED, error);
  return false;
}

bool write_archive(const std::string& output,
                   const std::vector<std::string>& inputs,
                   const PackOptions& options) {
  int error = 0;
  OutputDirectory directory;
  if (open_parent_directory(output, &directory, &error) != DIRECTORY_OPENED)
    return write_failed(output, error);
  TempFile out;
  if (!create_temp_file(directory, &out, &error))
    return write_failed(output, error);
  unsigned char header[PAC_HEADER_SIZE];
  encode_pac_header(static_cast<uint32_t>(inputs.size()), header);
  if (!write_temp_file(&out, header, sizeof(header), &error))
    return write_failed(output, error);
  std::unique_ptr<unsigned char[]> in_chunk(new unsigned char[CHUNK_SIZE]);
  std::unique_ptr<unsigned char[]> out_chunk(new unsigned char[CHUNK_SIZE]);
  std::unique_ptr<z_stream, DeflateStreamDeleter> stream(new z_stream{});
  if (deflateInit(stream.get(), options.level) != Z_OK) {
    print_message(MSG_NO_MEMORY, 1u);
    return false;
  }
  for (const std::string& input : inputs) {
    if (!append_entry(input, &out, output, stream.get(), in_chunk.get(),
                      out_chunk.get())) {
      return false;
    }
    print_message(MSG_ENTRY_WRITTEN, input.c_str());
  }
  if (!publish_temp_file(&out, output.substr(base_name_offset(output)),
                         &error)) {
    return write_failed(output, error);
  }
  return true;
}

}  // namespace

bool collect_entry_files(const std::string& directory,
                         std::vector<std::string>* files) {
  std::vector<std::string> names;
  if (!list_directory(directory, &names)) {
    print_message(MSG_PACK_READ_FAILED, directory.c_str());
    return false;
  }
  std::string dir = directory;
  while (dir.size() > 1 && base_name_offset(dir) == dir.size()) dir.pop_back();
  std::string base = dir.substr(base_name_offset(dir));
  std::string stem;
  if (base.size() >= 2 && base.front() == '#' && base.back() == '#') {
    std::string archive_name = base.substr(1, base.size() - 2);
    if (archive_name.size() >= 4)
      stem = archive_name.substr(0, archive_name.size() - 4);
  }
  std::map<unsigned long, std::string> by_number;
  for (const std::string& name : names) {
    unsigned long number = entry_number(name, stem);
    if (number == 0) continue;
    if (!by_number.emplace(number, name).second) {
      print_message(MSG_PACK_DUPLICATE_ENTRY, directory.c_str(),
                    static_cast<unsigned>(number));
      return false;
    }
  }
  if (by_number.empty()) {
    print_message(MSG_PACK_NO_ENTRIES, directory.c_str());
    return false;
  }
  unsigned long expected = 1;
  for (const auto& [number, name] : by_number) {
    if (number != expected) {
      print_message(MSG_PACK_MISSING_ENTRY, directory.c_str(),
                    static_cast<unsigned>(expected));
      return false;
    }
    files->push_back(dir + PATH_SEPARATOR + name);
    ++expected;
  }
  return true;
}

int pack_archive(const std::string& output,
                 const std::vector<std::string>& inputs,
                 const PackOptions& options) {
  for (const std::string& input : inputs) {
    if (same_file(output, input)) {
      print_message(MSG_PACK_INPUT_IS_OUTPUT, output.c_str());
      return 1;
    }
  }
  if (!write_archive(output, inputs, options)) return 1;
  print_message(MSG_PACK_CREATED, output.c_str(),
                static_cast<unsigned>(inputs.size()));
  return 0;
}
