// What changed between two versions of an archive (--diff OLD NEW), for
// translators who carry their work from one version to the next. Entries
// have no names, only numbers, so they are told apart by their contents
// (SHA-256 and size) and the two lists are aligned as diff aligns lines: a
// shortest edit script, so that one entry inserted in the middle is one
// added entry and the rest moved by one, not thousands changed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qymorvint {

// One entry of an archive as the comparison sees it; two entries are equal
// when both the SHA-256 and the size are.
struct DiffEntry {
  std::array<unsigned char, 32> sha256 = {};
  uint64_t size = 0;
};

enum DiffKind { DIFF_CHANGED, DIFF_ADDED, DIFF_REMOVED, DIFF_MOVED };

// One line of the report. Numbers count from 1, as the archive's do.
// DIFF_CHANGED: old entry old_first replaced by new entry new_first (the
//   numbers may differ); one entry per record.
// DIFF_ADDED: new entry new_first, not in the old archive; old_* are 0.
// DIFF_REMOVED: old entry old_first, gone from the new archive; new_* are 0.
// DIFF_MOVED: old entries old_first to old_last unchanged, now numbered
//   new_first to new_last (the same count, the numbers all shifted alike).
struct DiffRecord {
  DiffKind kind;
  uint32_t old_first = 0;
  uint32_t old_last = 0;
  uint32_t new_first = 0;
  uint32_t new_last = 0;
};

// Counts of entries (not of records): same is equal under the same number,
// moved equal under another number; changed, added and removed as the
// records are.
struct DiffSummary {
  uint32_t old_count = 0;
  uint32_t new_count = 0;
  uint32_t same = 0;
  uint32_t moved = 0;
  uint32_t changed = 0;
  uint32_t added = 0;
  uint32_t removed = 0;
  // Every entry the same under the same number: no record at all. A move
  // alone counts as a difference, since a translator's numbers change
  // with it; --diff exits with 0 when this holds and 1 otherwise.
  bool identical = true;
};

// The records, in the order of the new archive, a removed entry where it
// was, and the summary in *summary (when not null). Within a run of k old
// entries replaced by j new ones, the first min(k, j) of each pair up in
// order as changed and the rest are removed or added; equal entries that
// keep their number give no record, and a run of equal entries shifted
// alike is one DIFF_MOVED record.
//
// Linear in memory. The time grows with the number of differences D as
// about (entries) x D. Past a bound on D (a few hundred for 100,000
// entries a side, more for fewer) the alignment is no longer the shortest
// but close to it, found in bounded time, and past a bound on the whole
// work the stretches still unaligned are paired by position: archives with
// little or nothing in common are compared quickly too, at the price of a
// longer report than the shortest.
std::vector<DiffRecord> diff_archives(const std::vector<DiffEntry>& old_entries,
                                      const std::vector<DiffEntry>& new_entries,
                                      DiffSummary* summary);

// "changed 7\n", "changed 7 -> 8\n", "added 12\n", "removed 3\n",
// "moved 5-9999 -> 6-10000\n", "moved 4 -> 5\n": one line for scripts and
// people alike, the same in every language.
std::string format_diff_line(const DiffRecord& record);

// The names translators gave old entries (old number -> name), carried to
// the new archive (new number -> name): an equal entry takes its name to
// its new number and a changed entry gives its name to the one replacing
// it; removed entries take theirs away and added ones get none. records
// are what diff_archives gave for an old archive of old_count entries;
// names of numbers outside 1 to old_count are dropped.
std::map<uint32_t, std::string> carry_names(
    const std::vector<DiffRecord>& records, uint32_t old_count,
    const std::map<uint32_t, std::string>& old_names);

}  // namespace qymorvint
