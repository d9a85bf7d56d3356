// Comparing two versions of an archive: the records a translator reads,
// checked by hand on small archives and against GNU diff on a large one,
// and the names carried from the old numbers to the new.
#include "extract/diff.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <sstream>

#include "test_support.h"

namespace qymorvint {

namespace {

// An entry made from a number: the number's bytes spread over the
// SHA-256, so that different numbers give different entries.
DiffEntry entry_of(uint32_t value, uint64_t size = 1) {
  DiffEntry entry;
  for (size_t i = 0; i < entry.sha256.size(); ++i)
    entry.sha256[i] = static_cast<unsigned char>((value >> (8 * (i % 4))) ^ i);
  entry.size = size;
  return entry;
}

// One entry a letter: the same letter is the same entry, and a lowercase
// letter has its uppercase one's SHA-256 with another size.
std::vector<DiffEntry> entries_of(const std::string& letters) {
  std::vector<DiffEntry> entries;
  for (char c : letters)
    entries.push_back(
        entry_of(std::toupper(static_cast<unsigned char>(c)),
                 std::islower(static_cast<unsigned char>(c)) ? 2 : 1));
  return entries;
}

std::string report_of(const std::vector<DiffRecord>& records) {
  std::string text;
  for (const DiffRecord& record : records) text += format_diff_line(record);
  return text;
}

TEST(Diff, AlignsAsDiffDoes) {
  struct Case {
    const char* old_letters;
    const char* new_letters;
    const char* report;
    // same, moved, changed, added, removed
    uint32_t counts[5];
    // For each new entry, the old number whose name it carries, or '.'.
    const char* names;
  };
  const Case cases[] = {
      {"ABCDE", "ABCDE", "", {5, 0, 0, 0, 0}, "12345"},
      {"", "", "", {0, 0, 0, 0, 0}, ""},
      {"", "AB", "added 1\nadded 2\n", {0, 0, 0, 2, 0}, ".."},
      {"AB", "", "removed 1\nremoved 2\n", {0, 0, 0, 0, 2}, ""},
      {"ABCDE",
       "ABXCDE",
       "added 3\nmoved 3-5 -> 4-6\n",
       {2, 3, 0, 1, 0},
       "12.345"},
      {"ABCDE",
       "ABDE",
       "removed 3\nmoved 4-5 -> 3-4\n",
       {2, 2, 0, 0, 1},
       "1245"},
      {"ABCDE", "ABXDE", "changed 3\n", {4, 0, 1, 0, 0}, "12345"},
      {"ABC", "AbC", "changed 2\n", {2, 0, 1, 0, 0}, "123"},
      {"ABCDE",
       "XABYDE",
       "added 1\nmoved 1-2 -> 2-3\nchanged 3 -> 4\nmoved 4-5 -> 5-6\n",
       {0, 4, 1, 1, 0},
       ".12345"},
      {"ABC", "XABC", "added 1\nmoved 1-3 -> 2-4\n", {0, 3, 0, 1, 0}, ".123"},
      {"ABC", "ABXC", "added 3\nmoved 3 -> 4\n", {2, 1, 0, 1, 0}, "12.3"},
      {"ABC", "ABCX", "added 4\n", {3, 0, 0, 1, 0}, "123."},
      {"ABC",
       "XYZW",
       "changed 1\nchanged 2\nchanged 3\nadded 4\n",
       {0, 0, 3, 1, 0},
       "123."},
      {"ABCDE",
       "AXE",
       "changed 2\nremoved 3\nremoved 4\nmoved 5 -> 3\n",
       {1, 1, 1, 0, 2},
       "125"},
      {"AAAA", "AAA", "removed 4\n", {3, 0, 0, 0, 1}, "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_letters) + " -> " + c.new_letters);
    const std::vector<DiffEntry> old_entries = entries_of(c.old_letters);
    DiffSummary summary;
    const std::vector<DiffRecord> records =
        diff_archives(old_entries, entries_of(c.new_letters), &summary);
    EXPECT_EQ(report_of(records), c.report);
    const uint32_t counts[5] = {summary.same, summary.moved, summary.changed,
                                summary.added, summary.removed};
    EXPECT_TRUE(std::equal(counts, counts + 5, c.counts));
    EXPECT_EQ(summary.identical, std::string(c.report).empty());
    EXPECT_EQ(summary.old_count, std::string(c.old_letters).size());
    EXPECT_EQ(summary.new_count, std::string(c.new_letters).size());

    // Every old entry named, and numbers outside the archive too.
    const uint32_t old_count = static_cast<uint32_t>(old_entries.size());
    std::map<uint32_t, std::string> old_names;
    for (uint32_t number = 0; number <= old_count + 1; ++number)
      old_names[number] = "name" + std::to_string(number);
    std::string carried;
    const std::map<uint32_t, std::string> new_names =
        carry_names(records, old_count, old_names);
    for (uint32_t number = 1; number <= summary.new_count; ++number) {
      auto found = new_names.find(number);
      carried +=
          found == new_names.end() ? std::string(".") : found->second.substr(4);
    }
    EXPECT_EQ(carried, c.names);
    EXPECT_EQ(new_names.size(),
              carried.size() - std::count(carried.begin(), carried.end(), '.'));
  }
}

TEST(Diff, FormatsEveryKind) {
  struct Case {
    DiffRecord record;
    const char* line;
  };
  const Case cases[] = {
      {{DIFF_CHANGED, 7, 7, 7, 7}, "changed 7\n"},
      {{DIFF_CHANGED, 7, 7, 8, 8}, "changed 7 -> 8\n"},
      {{DIFF_ADDED, 0, 0, 12, 12}, "added 12\n"},
      {{DIFF_REMOVED, 3, 3, 0, 0}, "removed 3\n"},
      {{DIFF_MOVED, 5, 9999, 6, 10000}, "moved 5-9999 -> 6-10000\n"},
      {{DIFF_MOVED, 4, 4, 5, 5}, "moved 4 -> 5\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_diff_line(c.record), c.line);
}

// Small archives of few different entries, where many alignments tie:
// the edits found are as few as the longest common subsequence allows.
TEST(Diff, ShortestOnSmallArchives) {
  std::mt19937 random(3);
  for (int round = 0; round < 2000; ++round) {
    std::string old_letters(random() % 13, 'A'),
        new_letters(random() % 13, 'A');
    for (char& c : old_letters) c = static_cast<char>('A' + random() % 3);
    for (char& c : new_letters) c = static_cast<char>('A' + random() % 3);
    SCOPED_TRACE(old_letters + " -> " + new_letters);
    std::vector<std::vector<uint32_t>> common(
        old_letters.size() + 1, std::vector<uint32_t>(new_letters.size() + 1));
    for (size_t i = 1; i <= old_letters.size(); ++i)
      for (size_t j = 1; j <= new_letters.size(); ++j)
        common[i][j] = old_letters[i - 1] == new_letters[j - 1]
                           ? common[i - 1][j - 1] + 1
                           : std::max(common[i - 1][j], common[i][j - 1]);
    DiffSummary summary;
    diff_archives(entries_of(old_letters), entries_of(new_letters), &summary);
    EXPECT_EQ(summary.added + summary.removed + 2 * summary.changed,
              old_letters.size() + new_letters.size() -
                  2 * common[old_letters.size()][new_letters.size()]);
  }
}

std::string hex_line(const DiffEntry& entry) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string line;
  for (unsigned char byte : entry.sha256) {
    line += DIGITS[byte >> 4];
    line += DIGITS[byte & 15];
  }
  return line + " " + std::to_string(entry.size) + "\n";
}

// Ten thousand entries, a few inserted, removed and changed, alone and in
// runs: the changes are what GNU diff finds between the two lists of
// hashes, and the names go where diff's alignment takes the lines.
TEST(Diff, AgreesWithGnuDiff) {
  const std::string diff_program = "/usr/bin/diff";
  if (!file_exists(diff_program)) GTEST_SKIP() << "no GNU diff here";

  std::vector<DiffEntry> old_entries, new_entries;
  for (uint32_t i = 0; i < 10000; ++i) old_entries.push_back(entry_of(i));
  std::mt19937 random(7);
  uint32_t fresh = 1000000;
  for (uint32_t i = 0; i < old_entries.size(); ++i) {
    switch (random() % 400) {
      case 0:  // removed
        continue;
      case 1:  // inserted before
        new_entries.push_back(entry_of(fresh++));
        break;
      case 2:  // changed
        new_entries.push_back(entry_of(fresh++));
        continue;
      case 3:  // three in place of one
        for (int k = 0; k < 3; ++k) new_entries.push_back(entry_of(fresh++));
        continue;
      case 4:  // the same contents at another size
        new_entries.push_back(entry_of(i, 2));
        continue;
      case 5:  // one in place of this one and the next two
        new_entries.push_back(entry_of(fresh++));
        i += 2;
        continue;
    }
    new_entries.push_back(old_entries[i]);
  }
  new_entries.push_back(entry_of(fresh++));

  TempDir dir;
  std::string old_text, new_text;
  for (const DiffEntry& entry : old_entries) old_text += hex_line(entry);
  for (const DiffEntry& entry : new_entries) new_text += hex_line(entry);
  write_file(dir.file("old"), old_text);
  write_file(dir.file("new"), new_text);
  RunResult run =
      run_program(diff_program, {"old", "new"}, "", dir.path(), RunLimits());
  // Under wine the path names Linux's diff through the drive of the root
  // folder: there, but no program Windows can start (status -1).
  if (run.status == -1) GTEST_SKIP() << "GNU diff does not run here";
  ASSERT_EQ(run.status, 1) << run.err;

  // diff's hunks (NaM,M or N,NdM or N,NcM,M) as records, with the first
  // lines of a change paired as diff_archives pairs them; and the old
  // number of every new line, from the lines between the hunks.
  std::vector<std::string> expected;
  std::vector<uint32_t> expected_origin(new_entries.size() + 1, 0);
  uint32_t old_line = 1, new_line = 1;
  auto carry_until = [&](uint32_t old_stop) {
    for (; old_line < old_stop; ++old_line, ++new_line)
      expected_origin[new_line] = old_line;
  };
  std::istringstream lines(run.out);
  std::string line;
  size_t hunks = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '<' || line[0] == '>' || line[0] == '-')
      continue;
    unsigned o1, o2, w1, w2;
    char kind;
    int used = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u%n", &o1, &used), 1) << line;
    size_t at = used;
    o2 = o1;
    if (line[at] == ',') {
      std::sscanf(line.c_str() + at + 1, "%u%n", &o2, &used);
      at += 1 + used;
    }
    kind = line[at++];
    std::sscanf(line.c_str() + at, "%u%n", &w1, &used);
    at += used;
    w2 = w1;
    if (at < line.size() && line[at] == ',')
      std::sscanf(line.c_str() + at + 1, "%u", &w2);
    ++hunks;
    // 'a' names the old line after which, 'd' the new line after which.
    uint32_t removed = kind == 'a' ? 0 : o2 - o1 + 1;
    uint32_t added = kind == 'd' ? 0 : w2 - w1 + 1;
    uint32_t old_first = kind == 'a' ? o1 + 1 : o1;
    uint32_t new_first = kind == 'd' ? w1 + 1 : w1;
    carry_until(old_first);
    uint32_t paired = std::min(removed, added);
    for (uint32_t p = 0; p < paired; ++p) {
      DiffRecord record = {DIFF_CHANGED, old_first + p, old_first + p,
                           new_first + p, new_first + p};
      expected.push_back(format_diff_line(record));
      expected_origin[new_first + p] = old_first + p;
    }
    for (uint32_t p = paired; p < removed; ++p)
      expected.push_back("removed " + std::to_string(old_first + p) + "\n");
    for (uint32_t p = paired; p < added; ++p)
      expected.push_back("added " + std::to_string(new_first + p) + "\n");
    old_line = old_first + removed;
    new_line = new_first + added;
  }
  carry_until(static_cast<uint32_t>(old_entries.size()) + 1);
  ASSERT_GT(hunks, 50u);

  DiffSummary summary;
  const std::vector<DiffRecord> records =
      diff_archives(old_entries, new_entries, &summary);
  std::vector<std::string> found;
  for (const DiffRecord& record : records)
    if (record.kind != DIFF_MOVED) found.push_back(format_diff_line(record));
  EXPECT_EQ(found, expected);
  EXPECT_EQ(summary.changed + summary.added + summary.removed, expected.size());
  EXPECT_EQ(summary.same + summary.moved + summary.changed + summary.removed,
            old_entries.size());
  EXPECT_EQ(summary.same + summary.moved + summary.changed + summary.added,
            new_entries.size());
  EXPECT_FALSE(summary.identical);

  std::map<uint32_t, std::string> old_names;
  for (uint32_t number = 1; number <= old_entries.size(); ++number)
    old_names[number] = std::to_string(number);
  const std::map<uint32_t, std::string> new_names = carry_names(
      records, static_cast<uint32_t>(old_entries.size()), old_names);
  for (uint32_t number = 1; number <= new_entries.size(); ++number) {
    auto carried = new_names.find(number);
    EXPECT_EQ(carried == new_names.end() ? 0u : std::stoul(carried->second),
              expected_origin[number])
        << number;
  }
}

// A hundred thousand entries a side: one inserted in the middle is one
// record of it and one of the rest moved; with nothing in common, every
// entry is changed.
TEST(Diff, LargeArchives) {
  std::vector<DiffEntry> old_entries, inserted, unrelated;
  for (uint32_t i = 0; i < 100000; ++i) {
    old_entries.push_back(entry_of(i));
    if (i == 50000) inserted.push_back(entry_of(1u << 31));
    inserted.push_back(entry_of(i));
    unrelated.push_back(entry_of(i + 200000));
  }
  DiffSummary summary;
  EXPECT_EQ(report_of(diff_archives(old_entries, inserted, &summary)),
            "added 50001\nmoved 50001-100000 -> 50002-100001\n");
  EXPECT_EQ(summary.moved, 50000u);

  const std::vector<DiffRecord> records =
      diff_archives(old_entries, unrelated, &summary);
  EXPECT_EQ(summary.changed, 100000u);
  EXPECT_EQ(records.size(), 100000u);
}

// Thousands of entries inserted and removed all over a hundred thousand,
// more than the shortest alignment is searched for: the alignment found
// instead pairs only equal entries (a changed one aside) and is within a
// few percent of the shortest.
TEST(Diff, ManyScatteredChanges) {
  std::vector<DiffEntry> old_entries, new_entries;
  std::mt19937 random(11);
  uint32_t edits = 0;
  for (uint32_t i = 0; i < 100000; ++i) {
    old_entries.push_back(entry_of(i));
    switch (random() % 40) {
      case 0:
        ++edits;
        continue;
      case 1:
        ++edits;
        new_entries.push_back(entry_of(i + (1u << 30)));
        break;
    }
    new_entries.push_back(entry_of(i));
  }
  DiffSummary summary;
  const std::vector<DiffRecord> records =
      diff_archives(old_entries, new_entries, &summary);
  EXPECT_EQ(summary.same + summary.moved + summary.changed + summary.removed,
            old_entries.size());
  EXPECT_EQ(summary.same + summary.moved + summary.changed + summary.added,
            new_entries.size());
  const uint32_t found = summary.added + summary.removed + 2 * summary.changed;
  EXPECT_GE(found, edits);
  EXPECT_LE(found, edits + edits / 20);

  std::map<uint32_t, std::string> old_names;
  for (uint32_t number = 1; number <= old_entries.size(); ++number)
    old_names[number] = std::to_string(number);
  uint32_t unequal = 0;
  for (const auto& [number, name] :
       carry_names(records, summary.old_count, old_names)) {
    const DiffEntry& now = new_entries[number - 1];
    const DiffEntry& was = old_entries[std::stoul(name) - 1];
    if (now.sha256 != was.sha256 || now.size != was.size) ++unequal;
  }
  EXPECT_EQ(unequal, summary.changed);
}

}  // namespace

}  // namespace qymorvint
