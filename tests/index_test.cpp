// The index file: its bytes both ways, every damage refused, loading only
// while it matches its archive, and the cache folder's bound.
#include "pac/index.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "test_support.h"

namespace qymorvint {

namespace fs = std::filesystem;

namespace {

// Adler-32 of the whole string, starting from zlib's initial value, as the index records for each
// entry's decoded bytes.
uint32_t adler_of(const std::string& data) {
  return static_cast<uint32_t>(adler32(
      adler32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
      static_cast<uInt>(data.size())));
}

// An index of three entries: a digest on the second alone, three
// extensions, times before 1970 and past 2038.
ArchiveIndex sample_index() {
  // The entries lie back to back from PAC_HEADER_SIZE: offsets H, H+100 and H+201, packed sizes
  // 100, 101 and 102, sizes 5000, 10000 and 15000, and Adler-32 values 0x01020304, 0x02040608 and
  // 0x0306090C.
  ArchiveIndex index;
  index.identity = {123456, -1234567890123, 4102444800000000001, 77, 9};
  index.path = "/games/data/bgm.pac";
  encode_pac_header(3, index.header);
  const char* extensions[] = {"dat", "png", "wav"};
  uint64_t offset = PAC_HEADER_SIZE;
  for (int i = 0; i < 3; ++i) {
    IndexEntry entry;
    entry.offset = offset;
    entry.packed = 100 + i;
    entry.size = 5000 * (i + 1);
    entry.adler32 = 0x01020304u * (i + 1);
    // Copies four bytes, which are the three letters and their terminating zero.
    std::memcpy(entry.extension, extensions[i], 4);
    offset += entry.packed;
    index.entries.push_back(entry);
  }
  index.entries[1].has_sha256 = true;
  // Digest bytes run 1, 8, 15 and so on, so a shifted or swapped byte shows in the comparison.
  for (size_t i = 0; i < SHA256_SIZE; ++i)
    index.entries[1].sha256[i] = static_cast<unsigned char>(i * 7 + 1);
  return index;
}

// When the caller only wants to know whether the bytes are accepted, decode_index writes into a
// local index instead.
bool decodes(const std::string& bytes, ArchiveIndex* index = nullptr) {
  ArchiveIndex scratch;
  return decode_index(reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), index ? index : &scratch);
}

// Compares field by field so that a failure names the entry; ASSERT on the count stops before
// indexing past the shorter list.
void expect_same(const ArchiveIndex& a, const ArchiveIndex& b) {
  EXPECT_EQ(a.identity, b.identity);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(std::memcmp(a.header, b.header, PAC_HEADER_SIZE), 0);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const IndexEntry& x = a.entries[i];
    const IndexEntry& y = b.entries[i];
    EXPECT_EQ(x.offset, y.offset) << i;
    EXPECT_EQ(x.packed, y.packed) << i;
    EXPECT_EQ(x.size, y.size) << i;
    EXPECT_EQ(x.adler32, y.adler32) << i;
    EXPECT_STREQ(x.extension, y.extension) << i;
    EXPECT_EQ(x.has_sha256, y.has_sha256) << i;
    EXPECT_EQ(std::memcmp(x.sha256, y.sha256, SHA256_SIZE), 0) << i;
  }
}

// Writes value little-endian into size bytes starting at at, low byte first, and drops any higher
// bytes; for example, put_le(b, 8, 2, 4) writes 02 00 00 00 at byte 8.
void put_le(std::string* bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// The bytes with their CRC-32 made right again, so that only the change
// made before is wrong.
std::string with_crc(std::string bytes) {
  // Computes the CRC-32 of everything except the last four bytes, which then receive it in
  // little-endian order.
  uLong crc =
      crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uInt>(bytes.size() - 4));
  put_le(&bytes, bytes.size() - 4, crc, 4);
  return bytes;
}

TEST(IndexFormat, RoundTripsEveryField) {
  ArchiveIndex empty;
  empty.path = "/a.pac";
  encode_pac_header(0, empty.header);
  // Covers both a three-entry index with a digest and an index of no entries.
  for (const ArchiveIndex& index : {sample_index(), empty}) {
    std::string bytes = encode_index(index);
    ArchiveIndex decoded;
    ASSERT_TRUE(decodes(bytes, &decoded));
    expect_same(decoded, index);
    // Re-encoding the decoded index gives the same bytes, so each index has only one encoded form.
    EXPECT_EQ(encode_index(decoded), bytes);
  }
  // The layout's fixed places.
  std::string bytes = encode_index(sample_index());
  EXPECT_EQ(bytes.substr(0, 8), "QYMVIDX\n");
  // The layout is 72 fixed bytes, the path, a 4-byte entry count, 65 bytes per entry and a 4-byte
  // CRC-32; for the 19-byte sample path that is 72 + 19 + 4 + 195 + 4 = 294.
  EXPECT_EQ(bytes.size(), 72 + sample_index().path.size() + 4 + 3 * 65 + 4);
}

TEST(IndexFormat, DamageOfAnyKindIsRefused) {
  const std::string good = encode_index(sample_index());
  const size_t path_size = sample_index().path.size();
  const size_t entries = 72 + path_size + 4;  // the first entry
  const size_t entry = 65;

  // Every proper prefix, the empty string included, must be refused.
  for (size_t length = 0; length < good.size(); ++length)
    EXPECT_FALSE(decodes(good.substr(0, length))) << "cut to " << length;
  // Flips each bit of the file alone, including the bits of the CRC-32 itself.
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::string flipped = good;
    flipped[bit / 8] ^= static_cast<char>(1 << (bit % 8));
    EXPECT_FALSE(decodes(flipped)) << "bit " << bit;
  }

  // Changes behind a correct CRC-32.
  struct Case {
    const char* what;
    std::function<void(std::string*)> change;
  };
  // Offsets the cases write to: version at 8, flags at 12, the stored PAC header at 56 with its
  // entry count at 60, path length at 68, and entry count at 72 + path size. Within an entry:
  // offset at 0, packed size at 8, extension at 28, the has-SHA-256 byte at 32 and the digest from
  // 33.
  const Case cases[] = {
      {"future version", [](std::string* b) { put_le(b, 8, 2, 4); }},
      {"flags", [](std::string* b) { put_le(b, 12, 1, 4); }},
      {"header counts another entry",
       [](std::string* b) { put_le(b, 56 + 4, 4, 4); }},
      {"entry count above the header's",
       [&](std::string* b) { put_le(b, 72 + path_size, 4, 4); }},
      {"path longer than the file",
       [](std::string* b) { put_le(b, 68, 0xFFFFFFFF, 4); }},
      {"first entry after offset 12",
       [&](std::string* b) { put_le(b, entries, 13, 8); }},
      {"a gap between entries",
       [&](std::string* b) { put_le(b, entries + entry, 12 + 100 + 1, 8); }},
      {"entries overlapping",
       [&](std::string* b) { put_le(b, entries + 8, 99, 8); }},
      {"a stream shorter than zlib's header and trailer",
       [&](std::string* b) {
         // The first entry is packed into 5 bytes and the next two are moved right after it, to 17
         // and to 17 + 101 = 118. The entries stay contiguous, so only the too-short stream is
         // wrong.
         put_le(b, entries + 8, 5, 8);
         put_le(b, entries + entry, 12 + 5, 8);
         put_le(b, entries + 2 * entry, 12 + 5 + 101, 8);
       }},
      {"offset and length past 2^64",
       [&](std::string* b) { put_le(b, entries + 2 * entry + 8, ~0ull, 8); }},
      {"unknown extension",
       [&](std::string* b) { b->replace(entries + 28, 4, "exe\0", 4); }},
      {"extension of four letters",
       [&](std::string* b) { b->replace(entries + 28, 4, "data", 4); }},
      {"a byte after the extension's end",
       [&](std::string* b) { b->replace(entries + 28, 4, "da\0t", 4); }},
      {"has SHA-256 neither 0 nor 1",
       [&](std::string* b) { (*b)[entries + 32] = 2; }},
      {"a digest where none is said to be",
       [&](std::string* b) { (*b)[entries + 33] = 1; }},
      {"a byte more", [](std::string* b) { b->insert(b->size() - 4, "x"); }},
      {"an entry missing",
       [&](std::string* b) { b->erase(entries + 2 * entry, entry); }},
  };
  // The good bytes with their CRC rewritten must still decode, so with_crc by itself causes no
  // refusal.
  EXPECT_TRUE(decodes(with_crc(good)));
  for (const Case& c : cases) {
    std::string damaged = good;
    // Each case changes a fresh copy; the CRC is then recomputed so that only the case's change is
    // wrong.
    c.change(&damaged);
    EXPECT_FALSE(decodes(with_crc(damaged))) << c.what;
  }
}

// A real archive of the entries, on disk, and its true index.
struct IndexedArchive {
  std::string path;  // absolute
  std::string bytes;
  ArchiveIndex index;
};

// Writes the archive and builds the index it should get. The header is copied from the archive's
// first bytes, and each entry's offset, packed size (the size of its zlib stream), size and
// Adler-32 are laid out back to back from PAC_HEADER_SIZE. Identity is left for the caller to set.
IndexedArchive write_indexed_archive(const TempDir& dir,
                                     const std::string& name,
                                     const std::vector<std::string>& contents) {
  IndexedArchive archive;
  archive.bytes = make_archive_of(contents);
  write_file(dir.file(name), archive.bytes);
  EXPECT_TRUE(absolute_path(dir.file(name), &archive.path).ok());
  archive.index.path = archive.path;
  std::memcpy(archive.index.header, archive.bytes.data(), PAC_HEADER_SIZE);
  uint64_t offset = PAC_HEADER_SIZE;
  for (const std::string& content : contents) {
    IndexEntry entry;
    entry.offset = offset;
    entry.packed = zlib_entry(content).size();
    entry.size = content.size();
    entry.adler32 = adler_of(content);
    offset += entry.packed;
    archive.index.entries.push_back(entry);
  }
  return archive;
}

// Distinct contents of varying length: entry i has i % 50 trailing x's.
std::vector<std::string> numbered_contents(int count) {
  std::vector<std::string> contents;
  for (int i = 0; i < count; ++i)
    contents.push_back("entry " + std::to_string(i) + std::string(i % 50, 'x'));
  return contents;
}

// Loads the archive's index from folder with what the archive itself
// gives.
bool load(const std::string& folder, const IndexedArchive& archive,
          const std::string& path, ArchiveIndex* index) {
  // Opens the archive to take its current identity and passes that, with the archive's bytes, to
  // load_index.
  File file;
  EXPECT_TRUE(open_input_file(archive.path, &file).ok());
  FileIdentity identity;
  EXPECT_TRUE(file_identity(file.get(), &identity).ok());
  // path may differ from archive.path; the stale-path case uses this to load under another name.
  return load_index(
      folder, file.get(), path, identity,
      reinterpret_cast<const unsigned char*>(archive.bytes.data()), index);
}

void set_age(const std::string& path, int hours) {
  // Moves the file's modification time back by the given number of hours.
  fs::last_write_time(test_path(path), fs::file_time_type::clock::now() -
                                           std::chrono::hours(hours));
}

TEST(LoadIndex, AMatchingIndexLoadsAndIsMarkedUsed) {
  TempDir dir;
  IndexedArchive archive =
      write_indexed_archive(dir, "a.pac", numbered_contents(5));
  archive.index.identity = identity_of(archive.path);
  archive.index.entries[2].has_sha256 = true;
  archive.index.entries[2].sha256[0] = 0xAB;
  std::string cache = dir.file("cache");
  ASSERT_TRUE(save_index(cache, archive.index).ok());
  std::string saved = cache + PATH_SEPARATOR + index_file_name(archive.path);
  ASSERT_TRUE(file_exists(saved));
  // Ages the index two days so that the load's refresh of its time can be seen below.
  set_age(saved, 48);
  auto before = fs::last_write_time(test_path(saved));

  ArchiveIndex loaded;
  ASSERT_TRUE(load(cache, archive, archive.path, &loaded));
  expect_same(loaded, archive.index);
  // Loading moves the file's time forward, which marks it as used.
  EXPECT_GT(fs::last_write_time(test_path(saved)), before);
  // Checks that nothing else, such as a temporary file, is left in the folder.
  EXPECT_EQ(list_dir(cache),
            std::vector<std::string>{index_file_name(archive.path)});
}

TEST(LoadIndex, AnIndexThatDiffersFromItsArchiveIsRemoved) {
  struct Case {
    const char* what;
    // Changes the archive after it was indexed, before it is written.
    std::function<void(std::string* bytes)> change_archive;
    // Changes the index, made with the archive's identity as written, and
    // the path it is loaded as.
    std::function<void(ArchiveIndex*, std::string* path)> change_index;
  };
  // No-op changes, for cases that alter only the archive or only the index.
  auto same_archive = [](std::string*) {};
  auto same_index = [](ArchiveIndex*, std::string*) {};
  const Case cases[] = {
      {"another size", same_archive,
       [](ArchiveIndex* i, std::string*) { i->identity.size += 1; }},
      {"another modification time", same_archive,
       [](ArchiveIndex* i, std::string*) { i->identity.modified_ns += 1; }},
      {"another change time", same_archive,
       [](ArchiveIndex* i, std::string*) { i->identity.changed_ns += 1; }},
      {"another file", same_archive,
       [](ArchiveIndex* i, std::string*) { i->identity.file_id += 1; }},
      {"another device", same_archive,
       [](ArchiveIndex* i, std::string*) { i->identity.device += 1; }},
      {"another header", same_archive,
       [](ArchiveIndex* i, std::string*) { i->header[8] = 2; }},
      {"another path under this path's name", same_archive,
       [](ArchiveIndex* i, std::string* path) { i->path = *path + ".old"; }},
      {"the first entry's zlib header gone",
       [](std::string* b) { (*b)[PAC_HEADER_SIZE] = 0; }, same_index},
      {"the last entry's Adler-32 changed",
       [](std::string* b) { b->back() ^= 1; }, same_index},
      {"the last entry cut short", [](std::string* b) { b->pop_back(); },
       same_index},
      // Of 127 entries every other one is sampled.
      {"a sampled middle entry's Adler-32 wrong", same_archive,
       [](ArchiveIndex* i, std::string*) { i->entries[100].adler32 ^= 1; }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    IndexedArchive archive =
        write_indexed_archive(dir, "a.pac", numbered_contents(127));
    c.change_archive(&archive.bytes);
    // Writes the archive after its change but before its identity is taken, so the identity
    // matches the file on disk and only the case's difference remains.
    write_file(archive.path, archive.bytes);
    archive.index.identity = identity_of(archive.path);
    std::string path = archive.path;
    c.change_index(&archive.index, &path);
    std::string cache = dir.file("cache");
    ASSERT_TRUE(save_index(cache, archive.index).ok()) << c.what;
    // In the path case the index was saved under the name for path + ".old". It is renamed to the
    // name for path, so the loader finds it but reads another path inside.
    if (archive.index.path != path) {
      fs::rename(test_path(cache + PATH_SEPARATOR +
                           index_file_name(archive.index.path)),
                 test_path(cache + PATH_SEPARATOR + index_file_name(path)));
    }
    ArchiveIndex loaded;
    // A marker showing that a failed load leaves its output as it was.
    loaded.path = "untouched";
    EXPECT_FALSE(load(cache, archive, path, &loaded)) << c.what;
    EXPECT_EQ(loaded.path, "untouched") << c.what;
    // A mismatched index is deleted, not just ignored.
    EXPECT_TRUE(list_dir(cache).empty()) << c.what;
  }
}

TEST(LoadIndex, NoIndexOrNoFolderIsNoMatch) {
  TempDir dir;
  IndexedArchive archive = write_indexed_archive(dir, "a.pac", {"x"});
  ArchiveIndex loaded;
  // A folder that does not exist gives no match, and the load does not create it.
  EXPECT_FALSE(load(dir.file("none"), archive, archive.path, &loaded));
  EXPECT_FALSE(file_exists(dir.file("none")));
  // This folder exists but holds only the archive, not an index.
  EXPECT_FALSE(load(dir.path(), archive, archive.path, &loaded));
}

TEST(SaveIndex, AFolderThatCannotBeMadeFailsQuietlyAndLeavesNothing) {
  TempDir dir;
  write_file(dir.file("file"), "not a folder");
  ArchiveIndex index = sample_index();
  // Output is captured to check that the failure prints nothing.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const std::string& folder :
       {dir.file("file"), dir.file("file") + PATH_SEPARATOR + "cache"}) {
    EXPECT_FALSE(save_index(folder, index).ok()) << folder;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(captured_stderr(), "");
  // Nothing else is created, and the file's content is untouched.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"file"});
  EXPECT_EQ(read_file(dir.file("file")), "not a folder");
}

TEST(SaveIndex, DropIndexRemovesOnlyThatArchivesIndex) {
  TempDir dir;
  ArchiveIndex first = sample_index();
  ArchiveIndex second = sample_index();
  // A second path gives a second index file.
  second.path += "2";
  ASSERT_TRUE(save_index(dir.path(), first).ok());
  ASSERT_TRUE(save_index(dir.path(), second).ok());
  drop_index(dir.path(), first.path);
  EXPECT_EQ(list_dir(dir.path()),
            std::vector<std::string>{index_file_name(second.path)});
  // An index name is 32 characters followed by ".idx".
  EXPECT_EQ(index_file_name(first.path).size(), 36u);
  EXPECT_EQ(index_file_name(first.path).substr(32), ".idx");
}

// Four archives indexed a day apart, the second of them gone, beside files
// that are no index of this version.
TEST(IndexCache, DropsIndexesOfGoneArchivesFirstThenTheOldest) {
  TempDir dir;
  std::string cache = dir.file("cache");
  std::vector<IndexedArchive> archives;
  // Three to six entries, so the four index files differ in size.
  for (int i = 0; i < 4; ++i) {
    archives.push_back(write_indexed_archive(
        dir, "a" + std::to_string(i) + ".pac", numbered_contents(3 + i)));
    archives.back().index.identity = identity_of(archives.back().path);
    ASSERT_TRUE(save_index(cache, archives.back().index).ok());
  }
  // The second archive is deleted, so its index now refers to nothing.
  fs::remove(test_path(archives[1].path));
  auto index_path = [&](int i) {
    return cache + PATH_SEPARATOR + index_file_name(archives[i].path);
  };
  uint64_t sizes[4];
  for (int i = 0; i < 4; ++i) {
    // Sets ages of 96, 72, 48 and 24 hours, so index 0 is the oldest and index 3 the newest.
    set_age(index_path(i), 96 - 24 * i);
    sizes[i] = fs::file_size(test_path(index_path(i)));
  }
  // Other files, older than all and large: never counted, never removed.
  std::string future = encode_index(archives[0].index);
  // Bumping the version field keeps this a valid-looking file that is not an index of this
  // version.
  future[8] = 2;
  // These files are a future-version index under an index-shaped name, a current index under a
  // name of another shape, and a large text file; all are aged past every index.
  const std::vector<std::string> others = {
      "0123456789abcdef0123456789abcdef.idx", "notes.idx", "notes.txt"};
  write_file(cache + PATH_SEPARATOR + others[0], future);
  write_file(cache + PATH_SEPARATOR + others[1],
             encode_index(archives[0].index));
  write_file(cache + PATH_SEPARATOR + others[2], std::string(100000, 'x'));
  for (const std::string& other : others)
    set_age(cache + PATH_SEPARATOR + other, 1000);

  auto left = [&]() {
    std::vector<bool> there;
    for (int i = 0; i < 4; ++i) there.push_back(file_exists(index_path(i)));
    for (const std::string& other : others)
      EXPECT_TRUE(file_exists(cache + PATH_SEPARATOR + other)) << other;
    return there;
  };
  uint64_t total = sizes[0] + sizes[1] + sizes[2] + sizes[3];
  // A bound equal to the total of the four indexes removes nothing. That also shows the others, at
  // 100000 bytes or more, are not counted toward it.
  prune_index_cache(cache, total);
  EXPECT_EQ(left(), (std::vector<bool>{true, true, true, true}));
  // One byte under the bound removes only index 1, the gone archive's, even though index 0 is
  // older.
  prune_index_cache(cache, total - 1);
  EXPECT_EQ(left(), (std::vector<bool>{true, false, true, true}));
  // With the gone archive's index already removed, the oldest left, index 0, goes next.
  prune_index_cache(cache, sizes[2] + sizes[3]);
  EXPECT_EQ(left(), (std::vector<bool>{false, false, true, true}));
  // A bound of 0 removes every index but still none of the others.
  prune_index_cache(cache, 0);
  EXPECT_EQ(left(), (std::vector<bool>{false, false, false, false}));
}

// Two runs indexing one archive at once, with a third reading meanwhile:
// whatever is under the name at any moment decodes whole, and one index
// of the two is left at the end, with no temporary file beside it.
TEST(SaveIndex, RacingSavesLeaveOneWholeIndex) {
  TempDir dir;
  ArchiveIndex first = sample_index();
  ArchiveIndex second = sample_index();
  second.entries[0].size += 1;
  std::string saved = dir.file(index_file_name(first.path));
  // Counts the saving threads still running; the main thread keeps reading until both finish.
  std::atomic<int> running{2};
  std::atomic<int> torn{0};
  auto save_many = [&](const ArchiveIndex& index) {
    // Both indexes share one path and so one file name, and each thread saves its own index 200
    // times.
    for (int i = 0; i < 200; ++i) save_index(dir.path(), index);
    --running;
  };
  std::thread a(save_many, std::cref(first));
  std::thread b(save_many, std::cref(second));
  while (running > 0) {
    std::string bytes = read_file(saved);
    // An empty read is not counted; any non-empty content must decode, so a reader never sees a
    // partly written index.
    if (!bytes.empty() && !decodes(bytes)) ++torn;
  }
  a.join();
  b.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(list_dir(dir.path()),
            std::vector<std::string>{index_file_name(first.path)});
  ArchiveIndex left;
  ASSERT_TRUE(decodes(read_file(saved), &left));
  // Whichever save came last, the file is one of the two, told apart by the size of entry 0.
  EXPECT_TRUE(left.entries[0].size == first.entries[0].size ||
              left.entries[0].size == second.entries[0].size);
}

TEST(PlatformPaths, AbsolutePathsAndFileIdentity) {
  TempDir dir;
  write_file(dir.file("a.pac"), "12345");
  fs::create_directory(test_path(dir.file("sub")));
  std::string absolute;
  ASSERT_TRUE(absolute_path(dir.file("a.pac"), &absolute).ok());
  std::string roundabout;
  // A path going through sub, .. and . must resolve to the same absolute path.
  ASSERT_TRUE(absolute_path(dir.file("sub") + PATH_SEPARATOR + ".." +
                                PATH_SEPARATOR + "." + PATH_SEPARATOR + "a.pac",
                            &roundabout)
                  .ok());
  EXPECT_EQ(roundabout, absolute);
  // base_name_offset points at the file name within the absolute path.
  EXPECT_EQ(absolute.substr(base_name_offset(absolute)), "a.pac");
  EXPECT_TRUE(is_regular_file(absolute));
  EXPECT_FALSE(is_regular_file(dir.file("sub")));
  EXPECT_FALSE(is_regular_file(dir.file("none")));

  FileIdentity identity = identity_of(dir.file("a.pac"));
  EXPECT_EQ(identity.size, 5u);
  // The same file reached by a relative and an absolute path has one identity.
  EXPECT_EQ(identity_of(absolute), identity);
  write_file(dir.file("b.pac"), "12345");
  FileIdentity other = identity_of(dir.file("b.pac"));
  // A second file with the same content and size still gets another file_id, on the same device.
  EXPECT_NE(other.file_id, identity.file_id);
  EXPECT_EQ(other.device, identity.device);
}

}  // namespace

}  // namespace qymorvint
