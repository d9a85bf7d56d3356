#include "extract/diff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

namespace qymorvint {

namespace {

// One search for the middle of an edit script goes about
// DEPTH_BUDGET / (entries on both sides) differences deep, never less than
// MIN_SEARCH_DEPTH; a search that goes no deeper splits the stretch where it
// got furthest instead, which need not be on a shortest script. All the
// searches of an alignment together take at most about WORK_BUDGET steps;
// the stretches still unaligned past it are paired by position. Linear work
// for a few differences, bounded work for any.
constexpr uint64_t DEPTH_BUDGET = uint64_t{1} << 27;
constexpr ptrdiff_t MIN_SEARCH_DEPTH = 256;
constexpr uint64_t WORK_BUDGET = uint64_t{1} << 29;

// An entry of the diagonal arrays no path has reached.
constexpr ptrdiff_t UNREACHED = -1;

struct EntryHash {
  size_t operator()(const DiffEntry& entry) const {
    uint64_t head;
    std::memcpy(&head, entry.sha256.data(), sizeof(head));
    return static_cast<size_t>(head ^ (entry.size * 0x9E3779B97F4A7C15u));
  }
};

struct EntryEqual {
  bool operator()(const DiffEntry& x, const DiffEntry& y) const {
    return x.size == y.size && x.sha256 == y.sha256;
  }
};

// Myers' O(ND) alignment in linear space: each step finds a point on a
// shortest edit script near its middle and aligns the two halves apart.
// The result is a mark on every old entry removed and every new entry
// added; the entries left unmarked on the two sides are equal in order.
class Aligner {
 public:
  Aligner(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
          ptrdiff_t max_depth)
      : a_(a),
        b_(b),
        max_depth_(max_depth),
        removed_(a.size(), 0),
        added_(b.size(), 0) {}

  void align(ptrdiff_t a0, ptrdiff_t a1, ptrdiff_t b0, ptrdiff_t b1) {
    for (;;) {
      while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
      while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
      if (a0 == a1) {
        std::fill(added_.begin() + b0, added_.begin() + b1, 1);
        return;
      }
      if (b0 == b1) {
        std::fill(removed_.begin() + a0, removed_.begin() + a1, 1);
        return;
      }
      ptrdiff_t a_mid = 0, b_mid = 0;
      if (!find_middle(a0, a1, b0, b1, &a_mid, &b_mid)) {
        pair_by_position(a0, a1, b0, b1);
        return;
      }
      // The smaller half first, by a call, and the larger by going round
      // again: the calls nest at most log2(entries) deep.
      if ((a_mid - a0) + (b_mid - b0) < (a1 - a_mid) + (b1 - b_mid)) {
        align(a0, a_mid, b0, b_mid);
        a0 = a_mid, b0 = b_mid;
      } else {
        align(a_mid, a1, b_mid, b1);
        a1 = a_mid, b1 = b_mid;
      }
    }
  }

  const std::vector<char>& removed() const { return removed_; }
  const std::vector<char>& added() const { return added_; }

 private:
  // A point (a_mid, b_mid) strictly inside the stretch a[a0, a1) against
  // b[b0, b1), which differ at both ends, where to split it in two to
  // align apart. Within max_depth_ differences, a point on a shortest edit
  // script: the end of the furthest path from the start or from the end
  // at the depth where the two first meet. Deeper, the point either search
  // got furthest to. By diagonal k is meant the points with x - y = k, x
  // counting entries of a and y of b. False once the work is spent.
  bool find_middle(ptrdiff_t a0, ptrdiff_t a1, ptrdiff_t b0, ptrdiff_t b1,
                   ptrdiff_t* a_mid, ptrdiff_t* b_mid) {
    const ptrdiff_t n = a1 - a0;
    const ptrdiff_t m = b1 - b0;
    const ptrdiff_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const ptrdiff_t depth = std::min(max_depth_, (n + m + 1) / 2);
    const ptrdiff_t offset = depth + 1;
    // forward_[offset + k]: the furthest x on diagonal k from the start;
    // backward_[offset + k]: the furthest count of entries of a taken
    // from the end, on diagonal k counted from the end.
    forward_.assign(2 * depth + 3, UNREACHED);
    backward_.assign(2 * depth + 3, UNREACHED);
    ptrdiff_t* forward = forward_.data() + offset;
    ptrdiff_t* backward = backward_.data() + offset;
    const uint32_t* a = a_.data() + a0;
    const uint32_t* b = b_.data() + b0;

    for (ptrdiff_t d = 0; d <= depth; ++d) {
      if (work_ > WORK_BUDGET) return false;
      work_ += 2 * static_cast<uint64_t>(d + 1);
      for (ptrdiff_t k = -d; k <= d; k += 2) {
        ptrdiff_t x = furthest_start(forward, d, k, n, m);
        if (x == UNREACHED) continue;
        ptrdiff_t y = x - k;
        const ptrdiff_t start = x;
        while (x < n && y < m && a[x] == b[y]) ++x, ++y;
        work_ += static_cast<uint64_t>(x - start);
        forward[k] = x;
        const ptrdiff_t back_k = delta - k;
        if (odd && back_k >= -(d - 1) && back_k <= d - 1 &&
            backward[back_k] != UNREACHED && x + backward[back_k] >= n) {
          *a_mid = a0 + x;
          *b_mid = b0 + y;
          return true;
        }
      }
      for (ptrdiff_t k = -d; k <= d; k += 2) {
        ptrdiff_t x = furthest_start(backward, d, k, n, m);
        if (x == UNREACHED) continue;
        ptrdiff_t y = x - k;
        const ptrdiff_t start = x;
        while (x < n && y < m && a[n - 1 - x] == b[m - 1 - y]) ++x, ++y;
        work_ += static_cast<uint64_t>(x - start);
        backward[k] = x;
        const ptrdiff_t front_k = delta - k;
        if (!odd && front_k >= -d && front_k <= d &&
            forward[front_k] != UNREACHED && x + forward[front_k] >= n) {
          *a_mid = a0 + n - x;
          *b_mid = b0 + m - y;
          return true;
        }
      }
    }

    // Too deep: split where a path got furthest along, x + y entries from
    // its end, the way diff does when the shortest script costs too much.
    ptrdiff_t best = 0;
    for (ptrdiff_t k = -depth; k <= depth; ++k) {
      if (forward[k] != UNREACHED && 2 * forward[k] - k > best) {
        best = 2 * forward[k] - k;
        *a_mid = a0 + forward[k];
        *b_mid = b0 + forward[k] - k;
      }
      if (backward[k] != UNREACHED && 2 * backward[k] - k > best) {
        best = 2 * backward[k] - k;
        *a_mid = a1 - backward[k];
        *b_mid = b1 - (backward[k] - k);
      }
    }
    return best > 0 && best < n + m;
  }

  // Where a path of d differences on diagonal k starts its run of equal
  // entries: one step on from the furthest path of d - 1 on a neighbouring
  // diagonal, whichever reaches further within the n by m grid. UNREACHED
  // (and so marked in v) when no such step stays inside it.
  static ptrdiff_t furthest_start(ptrdiff_t* v, ptrdiff_t d, ptrdiff_t k,
                                  ptrdiff_t n, ptrdiff_t m) {
    if (k < -m || k > n) return UNREACHED;
    if (d == 0) return 0;
    ptrdiff_t x = UNREACHED;
    // One more entry of b: from diagonal k + 1, the same x.
    if (v[k + 1] != UNREACHED && v[k + 1] - k <= m) x = v[k + 1];
    // One more entry of a: from diagonal k - 1, x plus one.
    if (v[k - 1] != UNREACHED && v[k - 1] + 1 <= n)
      x = std::max(x, v[k - 1] + 1);
    v[k] = x;
    return x;
  }

  // The fallback for a stretch too different to align in time: the i-th
  // old entry against the i-th new one.
  void pair_by_position(ptrdiff_t a0, ptrdiff_t a1, ptrdiff_t b0,
                        ptrdiff_t b1) {
    for (; a0 < a1 && b0 < b1; ++a0, ++b0) {
      if (a_[a0] != b_[b0]) removed_[a0] = added_[b0] = 1;
    }
    std::fill(removed_.begin() + a0, removed_.begin() + a1, 1);
    std::fill(added_.begin() + b0, added_.begin() + b1, 1);
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  const ptrdiff_t max_depth_;
  std::vector<char> removed_;
  std::vector<char> added_;
  std::vector<ptrdiff_t> forward_;
  std::vector<ptrdiff_t> backward_;
  uint64_t work_ = 0;  // steps of all the searches so far
};

DiffRecord make_record(DiffKind kind, uint32_t old_first, uint32_t old_last,
                       uint32_t new_first, uint32_t new_last) {
  DiffRecord record;
  record.kind = kind;
  record.old_first = old_first;
  record.old_last = old_last;
  record.new_first = new_first;
  record.new_last = new_last;
  return record;
}

}  // namespace

std::vector<DiffRecord> diff_archives(const std::vector<DiffEntry>& old_entries,
                                      const std::vector<DiffEntry>& new_entries,
                                      DiffSummary* summary) {
  // Equal entries get equal small numbers, so that the alignment compares
  // integers.
  std::unordered_map<DiffEntry, uint32_t, EntryHash, EntryEqual> ids;
  ids.reserve(old_entries.size() + new_entries.size());
  auto number = [&ids](const std::vector<DiffEntry>& entries) {
    std::vector<uint32_t> numbered;
    numbered.reserve(entries.size());
    for (const DiffEntry& entry : entries) {
      auto inserted = ids.emplace(entry, static_cast<uint32_t>(ids.size()));
      numbered.push_back(inserted.first->second);
    }
    return numbered;
  };
  const std::vector<uint32_t> a = number(old_entries);
  const std::vector<uint32_t> b = number(new_entries);
  const ptrdiff_t n = static_cast<ptrdiff_t>(a.size());
  const ptrdiff_t m = static_cast<ptrdiff_t>(b.size());

  const uint64_t total = static_cast<uint64_t>(n + m);
  const ptrdiff_t max_depth = std::max<ptrdiff_t>(
      MIN_SEARCH_DEPTH,
      static_cast<ptrdiff_t>(DEPTH_BUDGET / std::max<uint64_t>(total, 1)));
  Aligner aligner(a, b, max_depth);
  aligner.align(0, n, 0, m);
  const std::vector<char>& removed = aligner.removed();
  const std::vector<char>& added = aligner.added();

  DiffSummary counts;
  counts.old_count = static_cast<uint32_t>(n);
  counts.new_count = static_cast<uint32_t>(m);
  std::vector<DiffRecord> records;
  // The run of equal entries shifted alike not yet recorded.
  uint32_t run_old = 0, run_new = 0, run_length = 0;
  auto end_run = [&] {
    if (run_length == 0) return;
    records.push_back(make_record(DIFF_MOVED, run_old, run_old + run_length - 1,
                                  run_new, run_new + run_length - 1));
    counts.moved += run_length;
    run_length = 0;
  };

  ptrdiff_t i = 0, j = 0;
  while (i < n || j < m) {
    if ((i < n && removed[i]) || (j < m && added[j])) {
      // A run of replaced entries between two equal ones, as diff's
      // hunks are: the first of each side pair up as changed.
      end_run();
      const ptrdiff_t i0 = i, j0 = j;
      while (i < n && removed[i]) ++i;
      while (j < m && added[j]) ++j;
      const ptrdiff_t paired = std::min(i - i0, j - j0);
      for (ptrdiff_t p = 0; p < paired; ++p) {
        const uint32_t o = static_cast<uint32_t>(i0 + p + 1);
        const uint32_t w = static_cast<uint32_t>(j0 + p + 1);
        records.push_back(make_record(DIFF_CHANGED, o, o, w, w));
      }
      for (ptrdiff_t p = i0 + paired; p < i; ++p) {
        const uint32_t o = static_cast<uint32_t>(p + 1);
        records.push_back(make_record(DIFF_REMOVED, o, o, 0, 0));
      }
      for (ptrdiff_t p = j0 + paired; p < j; ++p) {
        const uint32_t w = static_cast<uint32_t>(p + 1);
        records.push_back(make_record(DIFF_ADDED, 0, 0, w, w));
      }
      counts.changed += static_cast<uint32_t>(paired);
      counts.removed += static_cast<uint32_t>(i - i0 - paired);
      counts.added += static_cast<uint32_t>(j - j0 - paired);
      continue;
    }
    // An equal pair: the run of moved ones goes on while the shift does,
    // and the shift only changes across replaced entries.
    if (i == j) {
      ++counts.same;
    } else {
      if (run_length == 0) {
        run_old = static_cast<uint32_t>(i + 1);
        run_new = static_cast<uint32_t>(j + 1);
      }
      ++run_length;
    }
    ++i, ++j;
  }
  end_run();
  counts.identical = records.empty();
  if (summary) *summary = counts;
  return records;
}

std::string format_diff_line(const DiffRecord& record) {
  auto range = [](uint32_t first, uint32_t last) {
    std::string text = std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
    return text;
  };
  switch (record.kind) {
    case DIFF_CHANGED:
      if (record.old_first == record.new_first)
        return "changed " + std::to_string(record.old_first) + "\n";
      return "changed " + std::to_string(record.old_first) + " -> " +
             std::to_string(record.new_first) + "\n";
    case DIFF_ADDED:
      return "added " + std::to_string(record.new_first) + "\n";
    case DIFF_REMOVED:
      return "removed " + std::to_string(record.old_first) + "\n";
    case DIFF_MOVED:
      return "moved " + range(record.old_first, record.old_last) + " -> " +
             range(record.new_first, record.new_last) + "\n";
  }
  return std::string();
}

std::map<uint32_t, std::string> carry_names(
    const std::vector<DiffRecord>& records, uint32_t old_count,
    const std::map<uint32_t, std::string>& old_names) {
  // The records come in the order of both archives; an old number no
  // record covers is an equal entry that kept its number.
  std::map<uint32_t, std::string> new_names;
  auto record = records.begin();
  for (const auto& [number, name] : old_names) {
    if (number == 0 || number > old_count) continue;
    while (record != records.end() &&
           (record->kind == DIFF_ADDED || record->old_last < number))
      ++record;
    if (record == records.end() || number < record->old_first) {
      new_names.emplace(number, name);
    } else if (record->kind != DIFF_REMOVED) {
      new_names.emplace(record->new_first + (number - record->old_first), name);
    }
  }
  return new_names;
}

}  // namespace qymorvint
