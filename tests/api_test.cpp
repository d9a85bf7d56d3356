// libqymorvint's stable API (qymorvint/qymorvint.h): the entries read
// whole, in pieces and in any order, with the index and without; what a
// damaged or changed archive gives; extraction beside the extractor's own;
// packing back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

#include "qymorvint/qymorvint.h"
#include "test_support.h"

namespace qymorvint {

namespace {

std::string text(size_t size, uint32_t seed) {
  std::string out;
  while (out.size() < size) out += "line " + std::to_string(seed++) + "\n";
  out.resize(size);
  return out;
}

// The Adler-32 of the whole string, started from zlib's initial value, to compare with the check
// value EntryInfo reports.
uint32_t adler_of(const std::string& bytes) {
  return static_cast<uint32_t>(adler32(
      adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
      static_cast<uInt>(bytes.size())));
}

// Uses EXPECT rather than ASSERT, so a failed open is recorded and a null pointer is returned
// instead of the test stopping here.
std::unique_ptr<Archive> open_archive(const std::string& path,
                                      const OpenOptions& options) {
  std::unique_ptr<Archive> archive;
  Status status = Archive::open(path, options, &archive);
  EXPECT_TRUE(status.ok()) << status.cause;
  return archive;
}

// Reads one entry through an EntryReader in pieces of the given size until a read returns zero
// bytes, then checks that position() equals the total. Returns "" when the entry does not open.
std::string read_in_pieces(Archive* archive, uint32_t number, size_t piece) {
  std::unique_ptr<EntryReader> reader;
  Status status = archive->open_entry(number, &reader);
  EXPECT_TRUE(status.ok()) << status.cause;
  if (!status.ok()) return "";
  std::string bytes, buffer(piece, '\0');
  // got starts at 1 only to enter the loop; a read that gives 0 bytes ends it.
  for (size_t got = 1; got > 0;) {
    status = reader->read(buffer.data(), piece, &got);
    EXPECT_TRUE(status.ok()) << status.cause << " " << status.detail;
    if (!status.ok()) break;
    bytes.append(buffer, 0, got);
  }
  EXPECT_EQ(reader->position(), bytes.size());
  return bytes;
}

struct Contents {
  const char* name;
  std::vector<std::string> entries;
};

// Small entries; many; large ones on both sides of what is held in memory
// (32 MiB); and entries of all sizes with a large one among them.
std::vector<Contents> contents_table() {
  std::vector<Contents> table;
  table.push_back({"three", {"BM bitmap", "", "OggS and more"}});
  Contents many{"many", {}};
  // Sizes 0, 37, 74 and so on up to 299 × 37 = 11063 bytes, each with its own seed.
  for (uint32_t i = 0; i < 300; ++i) many.entries.push_back(text(i * 37, i));
  table.push_back(many);
  table.push_back(
      {"large", {text(10 << 20, 1), text((33 << 20) + 1, 2), "tail"}});
  Contents ahead{"ahead", {}};
  for (uint32_t i = 0; i < 40; ++i)
    ahead.entries.push_back(random_bytes((i % 5) * 100000 + 1, i));
  ahead.entries.push_back(text(9 << 20, 7));
  table.push_back(ahead);
  return table;
}

}  // namespace

TEST(Api, EveryEntryReadsBackInEveryWayWithAndWithoutTheIndex) {
  for (const Contents& row : contents_table()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::string path = dir.file("data.pac");
    write_file(path, make_archive_of(row.entries));
    OpenOptions options;
    options.index_directory = dir.file("cache");
    uint32_t count = static_cast<uint32_t>(row.entries.size());
    // Without an index; the first run with the cache makes the index (the
    // archives are large enough but for "three"); the second uses it.
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(run);
      // Run 0 opens with use_index false; runs 1 and 2 set it, with the same cache directory.
      options.use_index = run > 0;
      auto archive = open_archive(path, options);
      ASSERT_TRUE(archive);
      ASSERT_EQ(archive->entry_count(), count);
      // Only archives of at least 1 MiB are expected to have an index by run 2; "three" is
      // smaller.
      if (run == 2 &&
          std::filesystem::file_size(test_path(path)) >= (1 << 20)) {
        EXPECT_TRUE(archive->indexed());
      }
      // In order, as a loop over the entries reads them.
      for (uint32_t n = 1; n <= count; ++n) {
        EntryInfo info;
        ASSERT_TRUE(archive->entry(n, &info).ok());
        const std::string& expected = row.entries[n - 1];
        EXPECT_EQ(info.size, expected.size());
        EXPECT_EQ(info.adler32, adler_of(expected));
        std::string bytes;
        ASSERT_TRUE(archive->read_entry(n, &bytes).ok());
        ASSERT_EQ(bytes, expected) << n;
      }
      // Once every entry has been read in order, indexed() is expected true in all three runs, the
      // one without the cache included.
      EXPECT_TRUE(archive->indexed());
      // Backwards, and in pieces of an odd size.
      for (int64_t n = count; n >= 1; n -= std::max<uint32_t>(1, count / 7)) {
        ASSERT_EQ(read_in_pieces(archive.get(), static_cast<uint32_t>(n), 777),
                  row.entries[n - 1]);
      }
    }
  }
}

// An archive of stored entries whose bytes are themselves whole zlib
// streams: looking ahead for where an entry begins finds them inside
// entries, where the decoding in order never arrives. Large enough (over
// 8 MiB) that a second thread looks.
TEST(Api, EntriesFoundInsideOtherEntriesAreNotTakenForTheirOwn) {
  std::vector<std::string> contents;
  std::vector<std::string> entries;
  for (uint32_t i = 0; i < 40; ++i) {
    std::string content;
    // Each entry is a run of zlib streams of 5000-byte texts, back to back, until it reaches
    // 300000 bytes, so whole streams sit inside every entry.
    for (uint32_t j = 0; content.size() < 300000; ++j)
      content += zlib_entry(text(5000, i * 100 + j));
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    std::string stored(length, '\0');
    // Level 0 stores the content, so those inner streams appear byte for byte in the archive.
    compress2(reinterpret_cast<Bytef*>(stored.data()), &length,
              reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), 0);
    stored.resize(length);
    contents.push_back(content);
    entries.push_back(stored);
  }
  TempDir dir;
  std::string path = dir.file("data.pac");
  // Forty entries of about 300 KB make roughly 12 MB, over the 8 MiB at which a second thread
  // looks ahead.
  write_file(path, make_archive(entries, 40));
  OpenOptions options;
  options.use_index = false;
  auto archive = open_archive(path, options);
  for (uint32_t n = 1; n <= 40; ++n) {
    EntryInfo info;
    ASSERT_TRUE(archive->entry(n, &info).ok());
    // packed matching the stored size shows that the entry's end was found at its own boundary,
    // not at an inner stream.
    EXPECT_EQ(info.packed, entries[n - 1].size());
    std::string bytes;
    ASSERT_TRUE(archive->read_entry(n, &bytes).ok());
    ASSERT_EQ(bytes, contents[n - 1]) << n;
  }
}

TEST(Api, NamesAndTypesAreTheExtractors) {
  TempDir dir;
  std::string path = dir.file("data.pac");
  std::vector<std::string> contents = {"BM", "\x89PNG\r\n", "OggS", "RIFF", "x",
                                       "",   "BMP but more"};
  // Five fillers make twelve entries, so the numbers in names take two digits, as in data01.
  for (int i = 0; i < 5; ++i) contents.push_back("filler");
  write_file(path, make_archive_of(contents));
  write_file(dir.file("data.map"), "2\timages/title.png\n");
  OpenOptions options;
  options.use_index = false;
  options.names = dir.file("data.map");
  auto archive = open_archive(path, options);
  std::vector<EntryInfo> entries;
  ASSERT_TRUE(archive->entries(&entries).ok());
  ASSERT_EQ(entries.size(), contents.size());
  // Types come from the leading bytes: BM is bmp even with more after it, \x89PNG is png, OggS is
  // ogg and RIFF is wav. "x" and the empty entry are dat. Only entry 2, named by the map, has
  // named set.
  const char* expected[][2] = {
      {"data01.bmp", "bmp"}, {"images/title.png", "png"}, {"data03.ogg", "ogg"},
      {"data04.wav", "wav"}, {"data05.dat", "dat"},       {"data06.dat", "dat"},
      {"data07.bmp", "bmp"}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(entries[i].number, i + 1);
    EXPECT_EQ(entries[i].name, expected[i][0]);
    EXPECT_EQ(entries[i].extension, expected[i][1]);
    EXPECT_EQ(entries[i].named, i == 1);
  }
  // Entry 2 begins right after the first 12 bytes of the archive and entry 1's zlib stream.
  EXPECT_EQ(entries[1].offset, 12u + zlib_entry("BM").size());
  EXPECT_EQ(entries[1].packed, zlib_entry(contents[1]).size());
}

TEST(Api, FailuresComeBackWithWhatAndWhere) {
  TempDir dir;
  write_file(dir.file("v4.pac"), make_archive({zlib_entry("a")}, 1, 4));
  write_file(dir.file("text.pac"), "not an archive at all");
  write_file(dir.file("data.pac"), make_archive_of({"a"}));
  write_file(dir.file("bad.map"), "1\t../up.txt\n");
  struct Row {
    std::string path;
    std::string names;
    Cause cause;
  } rows[] = {{dir.file("missing.pac"), "", CAUSE_OPEN},
              {dir.file("v4.pac"), "", CAUSE_WRONG_VERSION},
              {dir.file("text.pac"), "", CAUSE_NOT_SUPPORTED},
              {dir.file("data.pac"), dir.file("bad.map"), CAUSE_NAME_MAP},
              {dir.file("data.pac"), dir.file("none.map"), CAUSE_OPEN}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path + " " + row.names);
    OpenOptions options;
    options.use_index = false;
    options.names = row.names;
    std::unique_ptr<Archive> archive;
    NameMapError map_error;
    Status status = Archive::open(row.path, options, &archive, &map_error);
    EXPECT_EQ(status.cause, row.cause);
    // A failed open leaves the out pointer empty in every row.
    EXPECT_FALSE(archive);
    // A missing archive and a missing map file both give CAUSE_OPEN with ENOENT.
    if (row.cause == CAUSE_OPEN) {
      EXPECT_EQ(status.error, ENOENT);
    }
    if (row.cause == CAUSE_NAME_MAP) {
      EXPECT_EQ(map_error.line, 1u);
      EXPECT_EQ(map_error.reason, NAME_MAP_DOT_COMPONENT);
    }
  }
  OpenOptions options;
  options.use_index = false;
  auto archive = open_archive(dir.file("data.pac"), options);
  EntryInfo info;
  // Entry numbers run from 1 to entry_count(), so 0 and 2 are bad arguments for a one-entry
  // archive.
  EXPECT_EQ(archive->entry(0, &info).cause, CAUSE_BAD_ARGUMENT);
  EXPECT_EQ(archive->entry(2, &info).cause, CAUSE_BAD_ARGUMENT);
  ExtractSummary summary;
  ExtractSettings settings;
  // A descending range is a bad argument through the API, as it is a usage error on the command
  // line.
  settings.include = "5-3";
  EXPECT_EQ(archive->extract(dir.path(), settings, &summary).cause,
            CAUSE_BAD_ARGUMENT);
  PackSettings level;
  // Level 10 is past zlib's levels of 0 to 9.
  level.level = 10;
  EXPECT_EQ(pack(dir.file("out.pac"), {dir.file("data.pac")}, level).cause,
            CAUSE_BAD_ARGUMENT);
}

// Entry 3 of 5 damaged: the entries before it read, it and those after it
// fail with its number and zlib's words, in every way of reading.
TEST(Api, ADamagedEntryFailsWithItsNumberAndTheOnesBeforeItRead) {
  TempDir dir;
  std::vector<std::string> entries;
  for (int i = 0; i < 5; ++i) entries.push_back(zlib_entry(text(5000, i)));
  // Two bytes in the middle of entry 3's stream are flipped so that its decoding fails.
  entries[2][entries[2].size() / 2] ^= 0x55;
  entries[2][entries[2].size() / 2 + 1] ^= 0x55;
  std::string path = dir.file("data.pac");
  write_file(path, make_archive(entries, 5));
  OpenOptions options;
  options.index_directory = dir.file("cache");
  auto archive = open_archive(path, options);
  std::string bytes;
  ASSERT_TRUE(archive->read_entry(2, &bytes).ok());
  EXPECT_EQ(bytes, text(5000, 1));
  // The entries after the damaged one also fail, and they report entry 3 as where it went wrong.
  for (uint32_t n : {3u, 4u, 5u}) {
    EntryInfo info;
    Status status = archive->entry(n, &info);
    EXPECT_TRUE(status.cause == CAUSE_DAMAGED) << status.cause;
    EXPECT_EQ(status.entry, 3u);
    EXPECT_FALSE(status.detail.empty());
    EXPECT_EQ(archive->read_entry(n, &bytes).entry, 3u);
  }
  // A damaged archive leaves no index behind, not even the cache folder.
  EXPECT_FALSE(archive->indexed());
  EXPECT_FALSE(std::filesystem::exists(dir.file("cache")));
}

// An archive rewritten in place after it was opened: reads through the
// records fail, never giving bytes of the new archive as an old entry's.
TEST(Api, AnArchiveChangedAfterOpeningFailsInsteadOfGivingWrongBytes) {
  TempDir dir;
  std::string path = dir.file("data.pac");
  write_file(path, make_archive_of({text(3000, 1), text(3000, 2)}));
  OpenOptions options;
  options.use_index = false;
  auto archive = open_archive(path, options);
  std::vector<EntryInfo> entries;
  ASSERT_TRUE(archive->entries(&entries).ok());
  FILE* file = open_test_file(path, "r+b");
  // Same entry 1 and a different entry 2, written over the old bytes in place.
  std::string other = make_archive_of({text(3000, 1), text(3000, 9)});
  std::fwrite(other.data(), 1, other.size(), file);
  std::fclose(file);
  // The pass that listed the entries may still hold entry 2's bytes as
  // they were; once they are taken, the entry is read from the file.
  for (int read = 0; read < 2; ++read) {
    std::string bytes;
    Status status = archive->read_entry(2, &bytes);
    // Only the first read may still succeed, and then only with the old bytes; the second read
    // must fail as damaged and give no bytes.
    if (read == 0 && status.ok()) {
      EXPECT_EQ(bytes, text(3000, 2));
      continue;
    }
    EXPECT_EQ(status.cause, CAUSE_DAMAGED);
    EXPECT_EQ(status.entry, 2u);
    EXPECT_TRUE(bytes.empty());
  }
  Status status;
  std::unique_ptr<EntryReader> reader;
  ASSERT_TRUE(archive->open_entry(2, &reader).ok());
  std::string all(4000, '\0');
  size_t got = 0;
  // Streaming the entry ends in the same CAUSE_DAMAGED rather than reaching a clean end.
  do {
    status = reader->read(all.data(), all.size(), &got);
  } while (status.ok() && got > 0);
  EXPECT_EQ(status.cause, CAUSE_DAMAGED);
}

TEST(Api, ThreadsReadDifferentEntriesAtOnce) {
  TempDir dir;
  std::vector<std::string> contents;
  // 64 entries of about 200 KB each, their sizes differing by one byte.
  for (uint32_t i = 0; i < 64; ++i) contents.push_back(text(200000 + i, i));
  std::string path = dir.file("data.pac");
  write_file(path, make_archive_of(contents));
  for (bool indexed : {false, true}) {
    OpenOptions options;
    options.index_directory = dir.file("cache");
    std::vector<EntryInfo> all;
    // For the indexed run, a first open lists every entry so that the second open finds the index
    // in cache.
    if (indexed) open_archive(path, options)->entries(&all);
    auto archive = open_archive(path, options);
    // One counter per thread, so the two threads never write the same element.
    std::vector<int> wrong(2);
    auto reader = [&](int half) {
      // half 0 reads entries 1, 3, 5, … and half 1 reads 2, 4, 6, …, both through the one shared
      // Archive.
      for (uint32_t n = 1 + half; n <= contents.size(); n += 2) {
        std::string bytes;
        if (!archive->read_entry(n, &bytes).ok() || bytes != contents[n - 1])
          ++wrong[half];
      }
    };
    std::thread a(reader, 0), b(reader, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0] + wrong[1], 0) << indexed;
  }
}

// extract() writes what the extractor writes with -o; packing that folder
// against the archive as base gives the archive back, every entry kept.
TEST(Api, ExtractsAsTheExtractorAndPacksBack) {
  TempDir dir;
  std::vector<std::string> contents;
  for (uint32_t i = 0; i < 12; ++i)
    contents.push_back(i % 3 == 0 ? "\x89PNG" + text(900, i) : text(700, i));
  std::string archive_bytes = make_archive_of(contents);
  write_file(dir.file("data.pac"), archive_bytes);
  // The command line's extraction into cli is the reference that the API's output is compared
  // with.
  ASSERT_EQ(run_qymorvint({"-q", "--no-index", "-o", "cli", "data.pac"}, "",
                          dir.path())
                .status,
            0);
  OpenOptions options;
  options.use_index = false;
  auto archive = open_archive(dir.file("data.pac"), options);
  ExtractSummary summary;
  Status extracted =
      archive->extract(dir.file("api"), ExtractSettings(), &summary);
  ASSERT_TRUE(extracted.ok()) << extracted.cause << " " << extracted.path;
  EXPECT_EQ(summary.written, 12u);
  std::string cli = dir.file("cli") + PATH_SEPARATOR + "#data.pac#";
  // The archive's folder is named after it, between # signs, under the given directory.
  EXPECT_EQ(summary.folder, dir.file("api") + PATH_SEPARATOR + "#data.pac#");
  ASSERT_EQ(list_dir(summary.folder), list_dir(cli));
  for (const std::string& name : list_dir(cli)) {
    EXPECT_EQ(read_file(summary.folder + PATH_SEPARATOR + name),
              read_file(cli + PATH_SEPARATOR + name))
        << name;
  }

  // Chosen entries, an existing file left alone, names from a map (one
  // whose SHA-256 does not match keeps its number).
  std::string out = dir.file("chosen");
  std::string folder = out + PATH_SEPARATOR + "#data.pac#";
  std::filesystem::create_directories(test_path(folder));
  write_file(folder + PATH_SEPARATOR + "data04.png", "mine");
  write_file(dir.file("data.map"), "1\tart/one.png\n2\tsound/two.dat\t" +
                                       std::string(64, '0') + "\n");
  options.names = dir.file("data.map");
  archive = open_archive(dir.file("data.pac"), options);
  ExtractSettings settings;
  // Chosen are the PNG entries 1, 4, 7 and 10 (i % 3 == 0) plus entry 2. Entry 10 is excluded and
  // entry 4 already exists and is left alone, which leaves three written.
  settings.include = "*.png,2";
  settings.exclude = "10";
  settings.no_clobber = true;
  ASSERT_TRUE(archive->extract(out, settings, &summary).ok());
  EXPECT_EQ(summary.left_alone, 1u);
  EXPECT_EQ(summary.unfit, 1u);
  EXPECT_EQ(summary.written, 3u);  // 1 as art/one.png, 2 numbered, 7
  EXPECT_EQ(read_file(folder + PATH_SEPARATOR + "data04.png"), "mine");
  EXPECT_EQ(
      read_file(folder + PATH_SEPARATOR + "art" + PATH_SEPARATOR + "one.png"),
      contents[0]);
  EXPECT_EQ(read_file(folder + PATH_SEPARATOR + "data02.dat"), contents[1]);
  EXPECT_EQ(read_file(folder + PATH_SEPARATOR + "data07.png"), contents[6]);
  EXPECT_FALSE(file_exists(folder + PATH_SEPARATOR + "data10.png"));

  PackSettings pack_settings;
  pack_settings.base = dir.file("data.pac");
  pack_settings.index_directory = dir.file("cache");
  PackSummary packed;
  // Packing the command line's folder with data.pac as base keeps all twelve entries and
  // reproduces the archive byte for byte.
  ASSERT_TRUE(pack(dir.file("again.pac"), {cli}, pack_settings, &packed).ok());
  EXPECT_EQ(packed.entries, 12u);
  EXPECT_EQ(packed.kept, 12u);
  EXPECT_EQ(read_file(dir.file("again.pac")), archive_bytes);
}

}  // namespace qymorvint
