// Damaged archives: every truncation and many corruptions of a small one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "pac/entry_inflater.h"
#include "pac/pac_header.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

const std::vector<std::string> CONTENTS = {
    "BM first entry, first entry", std::string(3000, 'x') + "second", "third"};

// What became of one entry: its bytes (those before the fault when it
// failed), how it ended, zlib's reason and the growth lines it caused.
struct Outcome {
  std::string data;
  Cause status;
  std::string reason;
  uint64_t growths;
  bool operator==(const Outcome&) const = default;
};

// The straightforward reading: the archive in memory, each entry inflated
// by zlib into one output buffer that grows by 1 MiB whenever it is full
// with the stream going on, kept from entry to entry.
std::vector<Outcome> reference_extract(const std::string& archive) {
  std::vector<Outcome> outcomes;
  PacHeader header;
  if (decode_pac_header(reinterpret_cast<const unsigned char*>(archive.data()),
                        archive.size(), &header) != HEADER_OK) {
    return outcomes;
  }
  size_t offset = PAC_HEADER_SIZE;
  std::vector<unsigned char> buffer(1 << 20);
  for (uint32_t i = 0; i < header.entry_count; ++i) {
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + offset));
    stream.avail_in = archive.size() - offset;
    Outcome outcome{"", CAUSE_NONE, "", 0};
    size_t produced = 0;
    for (;;) {
      stream.next_out = buffer.data() + produced;
      stream.avail_out = buffer.size() - produced;
      int status = inflate(&stream, Z_NO_FLUSH);
      produced = buffer.size() - stream.avail_out;
      if (status == Z_STREAM_END) break;
      bool going = status == Z_OK || status == Z_BUF_ERROR;
      if (going && produced == buffer.size() && stream.avail_in > 0) {
        buffer.resize(buffer.size() + (1 << 20));
        ++outcome.growths;
        continue;
      }
      if (going && stream.avail_in == 0) {
        outcome.status = CAUSE_ENDED;
      } else {
        outcome.status = CAUSE_DAMAGED;
        outcome.reason = stream.msg ? stream.msg : "???";
      }
      break;
    }
    outcome.data.assign(reinterpret_cast<char*>(buffer.data()), produced);
    offset = archive.size() - stream.avail_in;
    inflateEnd(&stream);
    outcomes.push_back(outcome);
    if (outcome.status != CAUSE_NONE) break;
  }
  return outcomes;
}

// The program's inflater over the same bytes, in its small pieces.
std::vector<Outcome> program_extract(const std::string& archive,
                                     bool use_fast) {
  std::vector<Outcome> outcomes;
  PacHeader header;
  if (decode_pac_header(reinterpret_cast<const unsigned char*>(archive.data()),
                        archive.size(), &header) != HEADER_OK) {
    return outcomes;
  }
  InflatedBody body(archive.substr(PAC_HEADER_SIZE), use_fast, 4096);
  for (uint32_t i = 0; i < header.entry_count; ++i) {
    Outcome outcome;
    EntryResult result = body.next(&outcome.data);
    outcome.status = result.status.cause;
    outcome.reason = result.status.detail;
    outcome.growths = result.growths;
    outcomes.push_back(outcome);
    if (outcome.status != CAUSE_NONE) break;
  }
  return outcomes;
}

TEST(Damage, EveryTruncationStopsCleanlyAfterTheWholeEntries) {
  std::vector<size_t> ends = {PAC_HEADER_SIZE};  // where each entry ends
  std::string archive =
      make_archive({}, static_cast<uint32_t>(CONTENTS.size()));
  for (const std::string& content : CONTENTS) {
    archive += zlib_entry(content);
    ends.push_back(archive.size());
  }
  const std::string SEP(1, PATH_SEPARATOR);
  for (size_t cut = 0; cut <= archive.size(); ++cut) {
    TempDir dir;
    write_file(dir.file("x.pac"), archive.substr(0, cut));
    RunResult result = run_qymorvint({"x.pac"}, "", dir.path());
    size_t whole = 0;
    while (whole < CONTENTS.size() && ends[whole + 1] <= cut) ++whole;
    EXPECT_EQ(result.status, cut == archive.size() ? 0 : 1) << cut;
    if (cut < PAC_HEADER_SIZE) {
      EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"x.pac"}))
          << cut;
      continue;
    }
    std::vector<std::string> files = list_dir(dir.file("#x.pac#"));
    ASSERT_EQ(files.size(), whole) << cut;
    for (size_t i = 0; i < whole; ++i) {
      EXPECT_EQ(read_file(dir.file("#x.pac#" + SEP + files[i])), CONTENTS[i])
          << cut;
    }
    if (whole < CONTENTS.size()) {
      std::string index = std::to_string(whole + 1);
      EXPECT_EQ(result.err.substr(result.err.size() -
                                  console_text(index + "ファイル目)\n").size()),
                console_text(index + "ファイル目)\n"))
          << cut;
    }
  }
}

// Damage anywhere gives, entry by entry, what the straightforward reading
// gives: the same bytes, the same fault in zlib's words and the same
// growth lines, whichever backend decodes.
TEST(Damage, CorruptionGivesWhatZlibGivesAndNoMore) {
  std::mt19937 generator(7);
  std::vector<std::string> damaged;
  std::string small = make_archive_of(CONTENTS);
  for (size_t bit = 0; bit < small.size() * 8; ++bit) {
    damaged.push_back(small);
    damaged.back()[bit / 8] ^= static_cast<char>(1 << (bit % 8));
  }
  for (int i = 0; i < 2000; ++i) {
    damaged.push_back(small);
    for (int changes = 1 + generator() % 4; changes > 0; --changes) {
      damaged.back()[generator() % small.size()] =
          static_cast<char>(generator());
    }
  }
  // Entries past 1 MiB, so that faults meet the buffer's growth.
  std::string text;
  while (text.size() < 2'500'000)
    text += "line " + std::to_string(text.size()) + "\n";
  std::string large = make_archive_of(
      {text, random_bytes(1'100'000, 9) + std::string(50'000, 'r'), "end"});
  for (int i = 0; i < 150; ++i) {
    damaged.push_back(large);
    damaged.back()[PAC_HEADER_SIZE + generator() % (large.size() - 12)] ^=
        static_cast<char>(1 << generator() % 8);
  }
  size_t mismatches = 0;
  for (const std::string& bytes : damaged) {
    std::vector<Outcome> expected = reference_extract(bytes);
    for (bool use_fast : {true, false}) {
      std::vector<Outcome> got = program_extract(bytes, use_fast);
      if (got != expected) {
        if (mismatches < 5) {
          ADD_FAILURE() << "fast " << use_fast << " entries " << got.size()
                        << " vs " << expected.size()
                        << " last: " << got.back().status << "/"
                        << expected.back().status << " " << got.back().reason
                        << "/" << expected.back().reason << " size "
                        << got.back().data.size() << "/"
                        << expected.back().data.size() << " growths "
                        << got.back().growths << "/" << expected.back().growths;
        }
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace

}  // namespace qymorvint
