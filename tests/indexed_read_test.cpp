// The index: made alike under every setting, read back entry by entry to
// the bytes a pass in order gives, and never changing what a run prints
// when it no longer matches the archive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "extract/extractor.h"
#include "pac/index.h"
#include "pac/pac_header.h"
#include "pac/scan.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// Produces a zlib-wrapped deflate stream (window bits 15, memory level 8) in one Z_FINISH call.
// The output buffer is sized by deflateBound so it cannot run out, and is then cut to total_out.
std::string deflate_with(const std::string& data, int level, int strategy) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Builds numbered lines starting from seed, cut to exactly size bytes; size 0 gives an empty
// string.
std::string text(size_t size, uint32_t seed) {
  std::string out;
  while (out.size() < size)
    out += "line " + std::to_string(seed++) + " of text\n";
  out.resize(size);
  return out;
}

struct ArchiveRow {
  const char* name;
  std::vector<std::string> contents;
  std::string archive;
  // False for a damaged archive, which must get no index and is not read back.
  bool whole = true;
};

std::vector<ArchiveRow> archive_rows() {
  std::vector<ArchiveRow> rows;
  auto add = [&](const char* name, std::vector<std::string> contents, int level,
                 int strategy) {
    std::vector<std::string> entries;
    for (const std::string& c : contents)
      entries.push_back(deflate_with(c, level, strategy));
    rows.push_back(
        {name, contents,
         make_archive(entries, static_cast<uint32_t>(entries.size()))});
  };
  // Level 0 gives stored blocks and Z_FIXED fixed Huffman codes, so these rows each exercise one
  // kind of deflate block.
  add("stored", {"BM stored", text(70000, 1), "OggS"}, 0, Z_DEFAULT_STRATEGY);
  add("fixed", {text(5000, 2), "RIFF....WAVE", text(300, 3)}, 6, Z_FIXED);
  add("dynamic", {text(90000, 4), "\x89PNG\r\n", text(40000, 5)}, 9,
      Z_DEFAULT_STRATEGY);
  // Holds 1.5 MiB of random bytes and 2 MiB of text beside a tiny entry.
  add("large", {"small", random_bytes(1536 << 10, 7), text(2 << 20, 8)}, 6,
      Z_DEFAULT_STRATEGY);
  std::vector<std::string> many;
  // Makes 300 entries of i % 40 bytes, so every fortieth one is empty.
  for (uint32_t i = 0; i < 300; ++i) many.push_back(text(i % 40, i));
  add("many small", many, 6, Z_DEFAULT_STRATEGY);
  // A copy of the dynamic row with one byte XORed 200 bytes past the PAC header.
  ArchiveRow damaged = rows[2];
  damaged.name = "damaged inside an entry";
  damaged.archive[PAC_HEADER_SIZE + 200] ^= 0x55;
  damaged.whole = false;
  rows.push_back(damaged);
  ArchiveRow cut = rows[0];
  cut.name = "cut short";
  // A copy of the stored row with its last three bytes removed.
  cut.archive.resize(cut.archive.size() - 3);
  cut.whole = false;
  rows.push_back(cut);
  return rows;
}

struct Setting {
  bool ahead;
  bool keep_going;
  bool fast;
};

// Covers all four combinations of ahead and keep_going with the fast inflater, and two with the
// other inflater.
const Setting SETTINGS[] = {
    {false, false, true}, {true, false, true},   {false, true, true},
    {true, true, true},   {false, false, false}, {true, true, false},
};

// The index files in folder, decoded.
std::vector<ArchiveIndex> indexes_in(const std::string& folder) {
  // Files that do not decode as an index are skipped.
  std::vector<ArchiveIndex> found;
  for (const std::string& name : list_dir(folder)) {
    std::string bytes = read_file(folder + PATH_SEPARATOR + name);
    ArchiveIndex index;
    if (decode_index(reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), &index)) {
      found.push_back(index);
    }
  }
  return found;
}

// Compares only where entries lie and what they hold, not identity, path or SHA-256 fields.
bool same_entries(const ArchiveIndex& a, const ArchiveIndex& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const IndexEntry& x = a.entries[i];
    const IndexEntry& y = b.entries[i];
    if (x.offset != y.offset || x.packed != y.packed || x.size != y.size ||
        x.adler32 != y.adler32 || std::string(x.extension) != y.extension)
      return false;
  }
  return true;
}

// The scan's events with the index: each entry's bytes, by number, and the
// numbers that came from the index without decoding.
struct Scanned {
  // Keyed by the 1-based entry number that events carry.
  std::map<uint32_t, std::string> bytes;
  // Holds entry numbers the scan reported as taken from the index.
  std::vector<uint32_t> indexed;
  ScanOutcome outcome;
};

Scanned scan_with(const std::string& path, const ArchiveIndex* index,
                  const std::vector<bool>& decode, bool ahead) {
  File file;
  EXPECT_TRUE(open_input_file(path, &file).ok());
  ScanJob job;
  job.archive = file.get();
  job.archive_size = input_file_size(file.get());
  // The count comes from the index, which therefore must not be null.
  job.entry_count = static_cast<uint32_t>(index->entries.size());
  job.settings.decode_ahead_small = ahead;
  // The entries decoded ahead keep their bytes in files there.
  TempDir spool_dir;
  OutputDirectory spool;
  EXPECT_TRUE(open_output_directory(spool_dir.path(), &spool).ok());
  job.settings.spool = &spool;
  job.index = index;
  // decode marks, by zero-based position, the entries to produce; the tests below pass an empty
  // vector to get all of them.
  job.decode = decode;
  ArchiveInput input;
  // Input starts right after the PAC header, where the first entry's stream begins.
  EXPECT_TRUE(start_archive_input(&input, file.get(), PAC_HEADER_SIZE));
  Scanned scanned;
  std::string current;
  Status run = run_pipeline(
      [&](Pipeline* pipeline) {
        scanned.outcome = decode_entries(pipeline, &input, job);
      },
      [&](Event& event) {
        switch (event.kind) {
          case EVENT_DATA:
            current.append(reinterpret_cast<const char*>(event.data),
                           event.size);
            break;
          // A restart discards the bytes gathered so far for the current entry.
          case EVENT_RESTART:
            current.clear();
            break;
          case EVENT_END:
            // Only entries that ended successfully are kept, and current is cleared either way.
            if (event.result.status.ok()) scanned.bytes[event.index] = current;
            current.clear();
            break;
          // An entry decoded ahead arrives finished in a spool file, and its whole size is read
          // back from offset 0; an empty entry skips the read.
          case EVENT_WRITTEN: {
            std::string bytes(static_cast<size_t>(event.written->result.size),
                              '\0');
            if (!bytes.empty()) {
              EXPECT_TRUE(read_temp_file(event.written->file.get(), 0,
                                         bytes.data(), bytes.size())
                              .ok());
            }
            scanned.bytes[event.index] = bytes;
            break;
          }
          case EVENT_INDEXED:
            // One event covers event.size consecutive entries starting at event.index.
            for (size_t k = 0; k < event.size; ++k)
              scanned.indexed.push_back(event.index + static_cast<uint32_t>(k));
            break;
          default:
            break;
        }
        // Returning true keeps the pipeline running.
        return true;
      });
  EXPECT_TRUE(run.ok());
  return scanned;
}

ExtractOptions test_options(const Setting& setting, const std::string& cache) {
  ExtractOptions options;
  options.mode = MODE_TEST;
  options.quiet = true;
  options.decode_ahead_small = setting.ahead;
  options.keep_going = setting.keep_going;
  options.use_fast_inflater = setting.fast;
  options.index_directory = cache;
  // A minimum size of 0 lets even the small archives here get an index.
  options.index_minimum_size = 0;
  return options;
}

// A cache folder of the test's own for the programs it runs.
struct CacheFolder {
  TempDir home;
  // Declared after home, and members are built in declaration order, so home.path() is valid here.
  std::string folder = home.path() + PATH_SEPARATOR + "qymorvint";
  CacheFolder() {
    // Both cache variables point at home, so programs the test starts keep their indexes under
    // folder.
    set_test_environment("XDG_CACHE_HOME", home.path());
    set_test_environment("LOCALAPPDATA", home.path());
  }
};

}  // namespace

TEST(IndexedRead, TheIndexIsTheSameUnderEverySettingAndReadsBackEachEntry) {
  for (const ArchiveRow& row : archive_rows()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::string path = dir.file("a.pac");
    write_file(path, row.archive);
    std::vector<ArchiveIndex> made;
    for (const Setting& setting : SETTINGS) {
      TempDir cache;
      // Each setting gets a fresh cache, so every run writes its own index.
      extract_archive(path, test_options(setting, cache.path()));
      std::vector<ArchiveIndex> found = indexes_in(cache.path());
      if (!row.whole) {
        EXPECT_TRUE(found.empty()) << "an archive with damage got an index";
        continue;
      }
      ASSERT_EQ(found.size(), 1u);
      if (!made.empty()) {
        // Every setting must give the same entries as the first.
        EXPECT_TRUE(same_entries(made[0], found[0]));
      }
      made.push_back(found[0]);
    }
    if (!row.whole) continue;
    const ArchiveIndex& index = made[0];
    ASSERT_EQ(index.entries.size(), row.contents.size());
    // Every entry through the index: alone, then all with the thread
    // decoding ahead starting at a recorded entry.
    for (uint32_t i = 1; i <= row.contents.size();
         i += row.contents.size() > 20 ? 37 : 1) {
      std::vector<bool> decode(row.contents.size(), false);
      decode[i - 1] = true;
      Scanned one = scan_with(path, &index, decode, false);
      EXPECT_FALSE(one.outcome.index_failed);
      ASSERT_EQ(one.bytes.size(), 1u) << i;
      EXPECT_EQ(one.bytes[i], row.contents[i - 1]) << i;
      // Every other entry is reported from the index, with one number each, without being decoded.
      EXPECT_EQ(one.indexed.size(), row.contents.size() - 1);
    }
    // An empty decode vector produces every entry, here with decoding ahead.
    Scanned all = scan_with(path, &index, {}, true);
    EXPECT_FALSE(all.outcome.index_failed);
    ASSERT_EQ(all.bytes.size(), row.contents.size());
    for (uint32_t i = 1; i <= row.contents.size(); ++i)
      EXPECT_EQ(all.bytes[i], row.contents[i - 1]) << i;
  }
}

// An index that no longer tells the truth, handed to the scan as if it
// matched: the entries come out as without it, from the first that
// differs on, and the scan says the index failed.
TEST(IndexedRead, AStaleIndexGivesWayToAScanInOrder) {
  // Entry 1 is unchanged, entry 2 is one byte longer with other text, and entry 3 is another type,
  // so the index goes stale from entry 2 on.
  std::vector<std::string> before = {text(3000, 1), text(5000, 2), "BMx"};
  std::vector<std::string> after = {text(3000, 1), text(5001, 3), "OggS"};
  TempDir dir, cache;
  std::string path = dir.file("a.pac");
  write_file(path, make_archive_of(before));
  extract_archive(path, test_options({false, false, true}, cache.path()));
  std::vector<ArchiveIndex> found = indexes_in(cache.path());
  ASSERT_EQ(found.size(), 1u);
  // The archive is replaced under the same path after it was indexed.
  write_file(path, make_archive_of(after));
  for (bool ahead : {false, true}) {
    // Decodes all entries, or only entries 2 and 3.
    for (std::vector<bool> decode :
         {std::vector<bool>{}, std::vector<bool>{false, true, true}}) {
      Scanned scanned = scan_with(path, &found[0], decode, ahead);
      EXPECT_TRUE(scanned.outcome.index_failed);
      // Entry 2 onward must match the new contents.
      EXPECT_EQ(scanned.bytes[2], after[1]);
      EXPECT_EQ(scanned.bytes[3], after[2]);
    }
  }
}

// What a user sees, through the real program: with an index that no
// longer matches (for each fault below), the same files, lines and exit
// status as with --no-index.
TEST(IndexedRead, AnIndexThatDoesNotMatchChangesNoResult) {
  // Two entries of one size but other types, stored: swapping them keeps
  // the archive's size.
  std::string a = "BM" + random_bytes(600 << 10, 1);
  // The raw sizes are equal: 2 + 600 KiB and 4 + 600 KiB − 2. Stored at level 0, the streams match
  // in size too, as the assert checks.
  std::string b = "OggS" + random_bytes((600 << 10) - 2, 2);
  std::vector<std::string> entries = {
      deflate_with(a, 0, Z_DEFAULT_STRATEGY),
      deflate_with(b, 0, Z_DEFAULT_STRATEGY),
      deflate_with(text(9000, 3), 6, Z_DEFAULT_STRATEGY)};
  ASSERT_EQ(entries[0].size(), entries[1].size());
  std::string archive = make_archive(entries, 3);
  // Has the same size as archive, with entries 1 and 2 swapped.
  std::string swapped = make_archive({entries[1], entries[0], entries[2]}, 3);
  TempDir dir;
  std::string path = dir.file("data.pac");
  CacheFolder cache;
  const std::string& folder = cache.folder;

  // The index of another archive, to copy over this one's.
  std::string other = dir.file("other.pac");
  write_file(other, make_archive({entries[2], entries[1], entries[0]}, 3));
  // Listing other.pac leaves one index in the folder; before records its name, so any later new
  // name is this archive's index.
  ASSERT_EQ(run_qymorvint({"-l", "other.pac"}, "", dir.path()).status, 0);
  std::vector<std::string> before = list_dir(folder);

  using Fault = std::function<void(const std::string& index_file)>;
  const std::pair<const char*, Fault> faults[] = {
      {"rewritten in place, size and time kept",
       [&](const std::string&) {
         // The modification time is restored after rewriting, so both size and modification time
         // stay as they were.
         auto time = std::filesystem::last_write_time(test_path(path));
         write_file(path, swapped);
         std::filesystem::last_write_time(test_path(path), time);
       }},
      {"index cut short",
       [&](const std::string& file) {
         std::string bytes = read_file(file);
         write_file(file, bytes.substr(0, bytes.size() / 2));
       }},
      {"index damaged",
       [&](const std::string& file) {
         std::string bytes = read_file(file);
         bytes[bytes.size() / 2] ^= 1;
         write_file(file, bytes);
       }},
      {"another archive's index",
       [&](const std::string& file) {
         // before[0] is the index of other.pac.
         write_file(file, read_file(folder + PATH_SEPARATOR + before[0]));
       }},
      {"an index of a future version",
       [&](const std::string& file) {
         std::string bytes = read_file(file);
         // Changes the version at byte 8 and recomputes the CRC-32, so only the version is wrong.
         bytes[8] = 2;
         uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                           static_cast<uInt>(bytes.size() - 4));
         bytes.replace(bytes.size() - 4, 4, le32(static_cast<uint32_t>(crc)));
         write_file(file, bytes);
       }},
  };
  const std::vector<std::vector<std::string>> runs = {
      {"-l"}, {"-t"}, {"--json", "-l"}, {"-i", "2"}, {"-c", "-i", "2"}};
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    write_file(path, archive);
    // Clears the output folder so earlier runs' files cannot carry over.
    remove_tree(dir.file("#data.pac#"));
    // Listing the unswapped archive makes a fresh index for the fault to damage.
    ASSERT_EQ(run_qymorvint({"-l", "data.pac"}, "", dir.path()).status, 0);
    std::string index_file;
    for (const std::string& n : list_dir(folder)) {
      if (std::find(before.begin(), before.end(), n) == before.end())
        index_file = folder + PATH_SEPARATOR + n;
    }
    ASSERT_FALSE(index_file.empty()) << "no index was made";
    fault(index_file);
    for (const std::vector<std::string>& args : runs) {
      std::vector<std::string> plain = args, without = args;
      plain.push_back("data.pac");
      without.insert(without.begin(), "--no-index");
      without.push_back("data.pac");
      RunResult with_index = run_qymorvint(plain, "", dir.path());
      // The second entry is Ogg in the archive but BMP in the swapped one, so both names are read
      // and joined.
      std::string files =
          read_file(dir.file("#data.pac#") + PATH_SEPARATOR + "data2.ogg") +
          read_file(dir.file("#data.pac#") + PATH_SEPARATOR + "data2.bmp");
      remove_tree(dir.file("#data.pac#"));
      // The same run with --no-index placed first.
      RunResult no_index = run_qymorvint(without, "", dir.path());
      std::string files_then =
          read_file(dir.file("#data.pac#") + PATH_SEPARATOR + "data2.ogg") +
          read_file(dir.file("#data.pac#") + PATH_SEPARATOR + "data2.bmp");
      remove_tree(dir.file("#data.pac#"));
      EXPECT_EQ(with_index.status, no_index.status) << args[0];
      EXPECT_EQ(with_index.out, no_index.out) << args[0];
      EXPECT_EQ(with_index.err, no_index.err) << args[0];
      EXPECT_EQ(files, files_then) << args[0];
    }
  }
}

// Where the index lives, and who gets none.
TEST(IndexedRead, OnlyAWholeLargeEnoughArchiveGetsAnIndexUnlessToldNot) {
  TempDir dir;
  CacheFolder cache;
  const std::string& folder = cache.folder;
  write_file(dir.file("small.pac"), make_archive_of({"tiny", "BM"}));
  std::string large = make_archive_of({random_bytes(1200 << 10, 4), "x"});
  write_file(dir.file("large.pac"), large);
  // The large archive without its last byte.
  write_file(dir.file("cut.pac"), large.substr(0, large.size() - 1));
  EXPECT_EQ(run_qymorvint({"-t", "small.pac"}, "", dir.path()).status, 0);
  EXPECT_EQ(
      run_qymorvint({"-t", "--no-index", "large.pac"}, "", dir.path()).status,
      0);
  // With -k the cut archive exits 1; neither it, the small archive nor the --no-index run leaves
  // an index.
  EXPECT_EQ(run_qymorvint({"-t", "-k", "cut.pac"}, "", dir.path()).status, 1);
  EXPECT_TRUE(list_dir(folder).empty());
  // A plain test of the large, whole archive makes its index.
  EXPECT_EQ(run_qymorvint({"-t", "large.pac"}, "", dir.path()).status, 0);
  EXPECT_EQ(list_dir(folder).size(), 1u);
  // Read with the index: the same lines as the first time.
  RunResult first =
      run_qymorvint({"-l", "--no-index", "large.pac"}, "", dir.path());
  // The second listing reads through the index made above.
  RunResult again = run_qymorvint({"-l", "large.pac"}, "", dir.path());
  EXPECT_EQ(first.out, again.out);
}

// The packer's --base with the old archive's index, first without the
// entries' SHA-256 and then with them: the same archive and lines as with
// --no-index, whatever changed in the folder.
TEST(IndexedRead, RepackingWithTheBasesIndexWritesTheSameArchive) {
  CacheFolder cache;
  TempDir dir;
  std::vector<std::string> contents = {random_bytes(1200 << 10, 5),
                                       text(5000, 1), "BM same size",
                                       text(300, 2), "OggS"};
  write_file(dir.file("data.pac"), make_archive_of(contents));
  // Extracts into #data.pac# and makes the archive's index.
  ASSERT_EQ(run_qymorvint({"-q", "data.pac"}, "", dir.path()).status, 0);
  ASSERT_EQ(list_dir(cache.folder).size(), 1u);
  std::string folder = dir.file("#data.pac#") + PATH_SEPARATOR;
  // Changes two extracted files so the repack differs from the base.
  write_file(folder + "data2.dat", text(5001, 9));   // another size
  write_file(folder + "data3.bmp", "BM same SIZE");  // the same size
  for (const char* first : {"-q", "--json"}) {
    SCOPED_TRACE(first);
    // --json -l leaves the SHA-256 values in the index.
    if (std::string(first) == "--json")
      run_qymorvint({"--json", "-l", "data.pac"}, "", dir.path());
    // Packs with the index first; new.pac is read before the --no-index run overwrites it.
    RunResult indexed = run_qymorvint_pack(
        {"--base", "data.pac", "new.pac", "#data.pac#"}, dir.path());
    std::string with_index = read_file(dir.file("new.pac"));
    RunResult plain = run_qymorvint_pack(
        {"--no-index", "--base", "data.pac", "new.pac", "#data.pac#"},
        dir.path());
    EXPECT_EQ(indexed.status, 0) << indexed.err;
    EXPECT_EQ(indexed.out, plain.out);
    EXPECT_EQ(indexed.err, plain.err);
    // The two packs must write byte-identical archives.
    EXPECT_EQ(with_index, read_file(dir.file("new.pac")));
    EXPECT_NE(indexed.out.find("3"), std::string::npos) << indexed.out;
  }
}

}  // namespace qymorvint
