// qyMorvint --diff OLD NEW through the real program: the report against
// what GNU diff makes of the two lists of hashes, the exit status as
// diff's, JSON Lines for scripts, names carried to the new numbers, and
// the hashes read from the index instead of decoding.
#include "extract/compare.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "qymorvint/names.h"
#include "test_support.h"

namespace qymorvint {

namespace {

std::string sha256_hex(const std::string& data) {
  Sha256 hash;
  EXPECT_TRUE(start_sha256(&hash).ok());
  add_to_sha256(&hash, data.data(), data.size());
  unsigned char digest[SHA256_SIZE];
  EXPECT_TRUE(finish_sha256(&hash, digest).ok());
  return hex_text(digest, SHA256_SIZE);
}

// A JSON object of one level, its values as text (strings unescaped, the
// rest as written); false when the line is not such an object.
bool parse_flat_object(const std::string& line,
                       std::map<std::string, std::string>* fields) {
  size_t at = 0;
  auto string_at = [&](std::string* out) {
    if (at >= line.size() || line[at] != '"') return false;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] == '\\' && ++at >= line.size()) return false;
      *out += line[at];
    }
    return at++ < line.size();
  };
  if (line.empty() || line[at++] != '{') return false;
  while (at < line.size() && line[at] != '}') {
    std::string key, value;
    if (!fields->empty() && line[at++] != ',') return false;
    if (!string_at(&key) || at >= line.size() || line[at++] != ':')
      return false;
    if (at < line.size() && line[at] == '"') {
      if (!string_at(&value)) return false;
    } else {
      size_t end = line.find_first_of(",}", at);
      if (end == std::string::npos) return false;
      value = line.substr(at, end - at);
      at = end;
      if (value != "true" && value != "false" && value != "null" &&
          value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    }
    if (!fields->emplace(key, value).second) return false;
  }
  return at + 1 == line.size() && line[at] == '}';
}

// The fields of an object, for a failure's trace.
std::string line_of(const std::map<std::string, std::string>& fields) {
  std::string text;
  for (const auto& [key, value] : fields) text += key + "=" + value + " ";
  return text;
}

// The old archive's thirty entries and the new one's: one inserted at the
// front, 5 changed, 10 and 11 removed, two inserted after 15, 20 and 21
// replaced by three; the rest moved or in place.
struct Versions {
  std::vector<std::string> old_contents, new_contents;
  Versions() {
    for (int i = 1; i <= 30; ++i)
      old_contents.push_back("entry " + std::to_string(i) +
                             std::string(i, '.'));
    auto keep = [&](int first, int last) {
      for (int i = first; i <= last; ++i)
        new_contents.push_back(old_contents[i - 1]);
    };
    auto fresh = [&](const char* text) { new_contents.push_back(text); };
    fresh("at the front");
    keep(1, 4);
    fresh("in place of 5");
    keep(6, 9);
    keep(12, 15);
    fresh("after 15");
    fresh("after 15, too");
    keep(16, 19);
    fresh("in place of 20");
    fresh("in place of 21");
    fresh("after 21");
    keep(22, 30);
  }
};

class Compare : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("old.pac"), make_archive_of(versions.old_contents));
    write_file(dir.file("new.pac"), make_archive_of(versions.new_contents));
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_qymorvint(args, "", dir.path(), english());
  }
  TempDir dir;
  Versions versions;
};

// GNU diff's hunks over the two lists of hashes, as the lines --diff
// prints: the first lines of a change paired as changed, the rest removed
// or added, and each stretch of equal lines between hunks that changed
// its numbers one moved line; then the summary.
std::string report_from_gnu_diff(const std::string& hunks, uint32_t old_count) {
  std::string report;
  uint32_t same = 0, moved = 0, changed = 0, added = 0, removed = 0;
  uint32_t old_line = 1, new_line = 1;
  auto equal_until = [&](uint32_t old_stop) {
    uint32_t count = old_stop - old_line;
    if (count > 0 && old_line != new_line) {
      report += "moved " + std::to_string(old_line);
      if (count > 1) report += "-" + std::to_string(old_stop - 1);
      report += " -> " + std::to_string(new_line);
      if (count > 1) report += "-" + std::to_string(new_line + count - 1);
      report += "\n";
      moved += count;
    } else {
      same += count;
    }
    old_line = old_stop;
    new_line += count;
  };
  std::istringstream lines(hunks);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    unsigned o1, o2, w1, w2;
    char kind;
    std::string rest = line;
    for (char& c : rest)
      if (c == ',') c = ' ';
    // "N[,M]xN[,M]": spread the kind letter out to read the numbers.
    size_t letter = rest.find_first_of("acd");
    kind = rest[letter];
    rest[letter] = ' ';
    std::istringstream numbers(rest);
    std::vector<unsigned> read;
    for (unsigned n; numbers >> n;) read.push_back(n);
    size_t left = line.find(',') < line.find(kind) ? 2 : 1;
    o1 = read[0];
    o2 = left == 2 ? read[1] : o1;
    w1 = read[left];
    w2 = read.size() > left + 1 ? read[left + 1] : w1;
    uint32_t gone = kind == 'a' ? 0 : o2 - o1 + 1;
    uint32_t come = kind == 'd' ? 0 : w2 - w1 + 1;
    uint32_t old_first = kind == 'a' ? o1 + 1 : o1;
    uint32_t new_first = kind == 'd' ? w1 + 1 : w1;
    equal_until(old_first);
    uint32_t paired = std::min(gone, come);
    for (uint32_t p = 0; p < paired; ++p) {
      report += "changed " + std::to_string(old_first + p);
      if (old_first != new_first)
        report += " -> " + std::to_string(new_first + p);
      report += "\n";
    }
    for (uint32_t p = paired; p < gone; ++p)
      report += "removed " + std::to_string(old_first + p) + "\n";
    for (uint32_t p = paired; p < come; ++p)
      report += "added " + std::to_string(new_first + p) + "\n";
    changed += paired;
    removed += gone - paired;
    added += come - paired;
    old_line = old_first + gone;
    new_line = new_first + come;
  }
  equal_until(old_count + 1);
  return report + std::to_string(same) + " same, " + std::to_string(moved) +
         " moved, " + std::to_string(changed) + " changed, " +
         std::to_string(added) + " added, " + std::to_string(removed) +
         " removed\n";
}

TEST_F(Compare, ReportsWhatGnuDiffFinds) {
  const std::string diff_program = "/usr/bin/diff";
  if (!file_exists(diff_program)) GTEST_SKIP() << "no GNU diff here";
  std::string old_hashes, new_hashes;
  for (const std::string& c : versions.old_contents)
    old_hashes += sha256_hex(c) + "\n";
  for (const std::string& c : versions.new_contents)
    new_hashes += sha256_hex(c) + "\n";
  write_file(dir.file("old.txt"), old_hashes);
  write_file(dir.file("new.txt"), new_hashes);
  RunResult hunks = run_program(diff_program, {"old.txt", "new.txt"}, "",
                                dir.path(), RunLimits());
  // Under wine the Linux diff is visible but cannot be started.
  if (hunks.status == -1) GTEST_SKIP() << "GNU diff cannot run here";
  ASSERT_EQ(hunks.status, 1) << hunks.err;
  const std::string expected =
      report_from_gnu_diff(hunks.out, versions.old_contents.size());

  RunResult diff = run({"--diff", "old.pac", "new.pac"});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, expected);
  EXPECT_EQ(diff.err, "");
  // The same report again, from the indexes if any were kept, and
  // without them.
  EXPECT_EQ(run({"--diff", "old.pac", "new.pac"}).out, expected);
  EXPECT_EQ(run({"--diff", "--no-index", "old.pac", "new.pac"}).out, expected);
  // Spelled out once, so that a shared misreading of diff shows.
  EXPECT_EQ(diff.out,
            "added 1\n"
            "moved 1-4 -> 2-5\n"
            "changed 5 -> 6\n"
            "moved 6-9 -> 7-10\n"
            "removed 10\n"
            "removed 11\n"
            "moved 12-15 -> 11-14\n"
            "added 15\n"
            "added 16\n"
            "moved 16-19 -> 17-20\n"
            "changed 20 -> 21\n"
            "changed 21 -> 22\n"
            "added 23\n"
            "moved 22-30 -> 24-32\n"
            "0 same, 25 moved, 3 changed, 4 added, 2 removed\n");
}

// Identical archives exit with 0 and print the summary alone; trouble
// exits with 2, its failure on standard error and nothing on standard
// output, in text and in JSON alike but for the JSON failure object.
TEST_F(Compare, ExitStatusAsDiffs) {
  if (PATH_SEPARATOR != '/')
    GTEST_SKIP() << "the expected lines are written with Linux line ends";
  write_file(dir.file("copy.pac"), make_archive_of(versions.old_contents));
  write_file(dir.file("plain.pac"), "not an archive at all");
  std::string damaged = make_archive_of(versions.old_contents);
  damaged[damaged.size() - 3] ^= 0x55;  // the last entry's Adler-32
  write_file(dir.file("damaged.pac"), damaged);
  write_file(dir.file("refused.map"), "1\tgood.txt\n2\t../outside.txt\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // null: nothing in text, a failure object in JSON
    const char* err;  // a part of standard error
  };
  const Case cases[] = {
      {{"old.pac", "copy.pac"},
       0,
       "30 same, 0 moved, 0 changed, 0 added, 0 removed\n",
       ""},
      {{"missing.pac", "new.pac"}, 2, nullptr, "Could not open missing.pac"},
      {{"old.pac", "missing.pac"}, 2, nullptr, "Could not open missing.pac"},
      {{"old.pac", "plain.pac"}, 2, nullptr, "plain.pac is not a supported"},
      {{"damaged.pac", "new.pac"}, 2, nullptr, "(at file    30)"},
      {{"--names=refused.map", "old.pac", "new.pac"},
       2,
       nullptr,
       "refused.map, line 2: "},
      {{"--names=missing.map", "old.pac", "new.pac"},
       2,
       nullptr,
       "missing.map"},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = {"--diff"};
      if (json) args.push_back("--json");
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      RunResult result = run(args);
      EXPECT_EQ(result.status, c.status);
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
      if (c.status == 0) {
        EXPECT_EQ(result.err, "");
      }
      std::map<std::string, std::string> last;
      if (!json) {
        EXPECT_EQ(result.out, c.out ? c.out : "");
      } else if (c.out) {
        ASSERT_TRUE(parse_flat_object(
            result.out.substr(0, result.out.size() - 1), &last))
            << result.out;
        EXPECT_EQ(last["status"], "same");
        EXPECT_EQ(last["same"], "30");
      } else {
        ASSERT_TRUE(parse_flat_object(
            result.out.substr(0, result.out.size() - 1), &last))
            << result.out;
        EXPECT_EQ(last["status"], "failed");
        EXPECT_NE(last["reason"], "");
        EXPECT_NE(result.err.find(last["reason"].substr(0, 10)),
                  std::string::npos);
      }
    }
  }
}

// --json: an object a line, one per entry that differs (each of a moved
// run) with its numbers, sizes and SHA-256 values on the sides it is on,
// then the summary.
TEST_F(Compare, JsonLinesForScripts) {
  RunResult result = run({"--diff", "--json", "old.pac", "new.pac"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  std::istringstream lines(result.out);
  std::string line;
  std::vector<std::map<std::string, std::string>> objects;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    ASSERT_TRUE(parse_flat_object(line, &fields)) << line;
    objects.push_back(fields);
  }
  ASSERT_FALSE(objects.empty());
  std::map<std::string, std::string> summary = objects.back();
  objects.pop_back();
  EXPECT_EQ(summary["summary"], "true");
  EXPECT_EQ(summary["status"], "differ");
  EXPECT_EQ(summary["old_archive"], "old.pac");
  EXPECT_EQ(summary["new_archive"], "new.pac");
  EXPECT_EQ(summary["old_entries"], "30");
  EXPECT_EQ(summary["new_entries"], "32");

  std::map<std::string, int> counted;
  for (auto& object : objects) {
    const std::string status = object["status"];
    ++counted[status];
    SCOPED_TRACE(line_of(object));
    bool has_old = status != "added", has_new = status != "removed";
    EXPECT_EQ(object.count("old"), has_old ? 1u : 0u);
    EXPECT_EQ(object.count("new"), has_new ? 1u : 0u);
    if (has_old) {
      const std::string& content =
          versions.old_contents.at(std::stoul(object["old"]) - 1);
      EXPECT_EQ(object["old_size"], std::to_string(content.size()));
      EXPECT_EQ(object["old_sha256"], sha256_hex(content));
    }
    if (has_new) {
      const std::string& content =
          versions.new_contents.at(std::stoul(object["new"]) - 1);
      EXPECT_EQ(object["new_size"], std::to_string(content.size()));
      EXPECT_EQ(object["new_sha256"], sha256_hex(content));
    }
    if (status == "moved") {
      EXPECT_EQ(object["old_sha256"], object["new_sha256"]);
      EXPECT_NE(object["old"], object["new"]);
    }
  }
  for (const char* kind : {"moved", "changed", "added", "removed"})
    EXPECT_EQ(std::to_string(counted[kind]), summary[kind]) << kind;
  EXPECT_EQ(summary["moved"], "25");
  EXPECT_EQ(summary["same"], "0");
}

// The old map's names go to the new numbers: a moved entry's with it, a
// changed entry's to the one in its place, a removed entry's nowhere; the
// new map holds the new entries' SHA-256 values and reads back for the
// new archive.
TEST_F(Compare, NamesCarriedToTheNewNumbers) {
  write_file(dir.file("old.map"),
             "# the old version\n"
             "2\tvoice/two.ogg\n"
             "5\tfive.txt\n"
             "10\tten.txt\n"
             "21\ta/b/twenty-one.txt\n"
             "30\tlast.txt\n"
             "31\tbeyond.txt\n");
  write_file(dir.file("new.map"), "the previous map\n");
  RunResult result = run({"--diff", "--json", "--names=old.map",
                          "--write-names=new.map", "old.pac", "new.pac"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  // The JSON object of the changed entry 5 tells the name it had.
  EXPECT_NE(result.out.find("\"old\":5,\"new\":6,"), std::string::npos);
  EXPECT_NE(result.out.find("\"name\":\"five.txt\""), std::string::npos);

  NameMap map;
  NameMapError error;
  ASSERT_TRUE(
      parse_name_map(read_file(dir.file("new.map")), "new", &map, &error))
      << error.line;
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {3, "voice/two.ogg"},
      {6, "five.txt"},
      {22, "a/b/twenty-one.txt"},
      {32, "last.txt"}};
  ASSERT_EQ(map.lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const NameMapLine& line = map.lines[i];
    EXPECT_EQ(line.number, expected[i].first);
    EXPECT_EQ(line.path, expected[i].second);
    ASSERT_TRUE(line.has_sha256);
    EXPECT_EQ(hex_text(line.sha256, SHA256_SIZE),
              sha256_hex(versions.new_contents[line.number - 1]));
  }
  EXPECT_EQ(
      list_dir(dir.path()),
      (std::vector<std::string>{"new.map", "new.pac", "old.map", "old.pac"}));

  // Without an old map no entry has a name: the new map has no line.
  RunResult unnamed =
      run({"--diff", "--write-names=empty.map", "old.pac", "new.pac"});
  EXPECT_EQ(unnamed.status, 1);
  ASSERT_TRUE(
      parse_name_map(read_file(dir.file("empty.map")), "new", &map, &error));
  EXPECT_TRUE(map.lines.empty());
}

// After a run that kept the archive's index with its SHA-256 values, the
// comparison takes them from it and decodes nothing; an index that lacks
// them is filled in by the next comparison.
TEST_F(Compare, HashesFromTheIndex) {
  TempDir cache;
  ExtractOptions options;
  options.index_directory = cache.path();
  options.index_minimum_size = 0;
  const std::string path = dir.file("old.pac");
  std::vector<std::string> expected;
  for (const std::string& c : versions.old_contents)
    expected.push_back(sha256_hex(c));
  auto hashes_of = [](const std::vector<DiffEntry>& entries) {
    std::vector<std::string> hashes;
    for (const DiffEntry& entry : entries)
      hashes.push_back(hex_text(entry.sha256.data(), entry.sha256.size()));
    return hashes;
  };

  // A test run leaves an index without SHA-256 values.
  ExtractOptions test = options;
  test.mode = MODE_TEST;
  test.quiet = true;
  ASSERT_EQ(extract_archive(path, test).status, 0);
  ASSERT_EQ(list_dir(cache.path()).size(), 1u);

  for (bool indexed : {false, true, true}) {
    std::vector<DiffEntry> entries;
    bool from_index = !indexed;
    ASSERT_TRUE(read_entry_digests(path, options, &entries, &from_index).ok());
    EXPECT_EQ(from_index, indexed);
    EXPECT_EQ(hashes_of(entries), expected);
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(entries[i].size, versions.old_contents[i].size());
  }

  // Without an index folder nothing is read from it or kept; a third
  // thread decoding ahead gives the same values.
  options.index_directory.clear();
  options.decode_ahead_small = true;
  std::vector<DiffEntry> entries;
  bool from_index = true;
  ASSERT_TRUE(read_entry_digests(path, options, &entries, &from_index).ok());
  EXPECT_FALSE(from_index);
  EXPECT_EQ(hashes_of(entries), expected);
}

}  // namespace

}  // namespace qymorvint
