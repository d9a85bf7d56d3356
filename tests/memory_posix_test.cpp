// Memory running out, on whichever thread: the run ends with the failure
// line and its reason and exit status 1, never a signal; no temporary
// file is left, and every file written is whole. The address space of the
// child is limited (RLIMIT_AS) to each size, a MiB apart, from too small
// to start to enough for the whole run, so that the runs in between run
// out at the allocations of each thread: the consumer's, the third
// thread's decoding ahead, the compressing threads' (the bytes they hold
// for their turn). A MiB apart, as some of these windows are that narrow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace qymorvint {

namespace {

const std::string NO_MEMORY_LINE = "メモリが足りません。終了します。(in";
// The reason after it, in the user's language, or in English when the
// address space left no room for the C library's catalog.
bool has_reason_line(const std::string& err) {
  const std::string reasons[] = {std::strerror(ENOMEM),
                                 "Cannot allocate memory"};
  for (const std::string& reason : reasons) {
    if (err.find("（原因：" + reason + "）\n") != std::string::npos)
      return true;
  }
  return false;
}

// One large entry that does not compress, as in the report that led here,
// another making the archive large enough to be decoded ahead, then many
// tiny ones.
std::vector<std::string> issue_contents(int tiny) {
  std::vector<std::string> contents = {random_bytes(5 << 20, 1),
                                       random_bytes(4 << 20, 2)};
  for (int i = 0; i < tiny; ++i)
    contents.push_back("entry " + std::to_string(i));
  return contents;
}

bool is_temporary(const std::string& name) {
  return name.find(".qyMorvint-") != std::string::npos &&
         name.find(".tmp") != std::string::npos;
}

// What every run under a limit must show; true when it ran out of memory.
bool check_ending(const RunResult& result, uint64_t limit) {
  SCOPED_TRACE("address space " + std::to_string(limit >> 20) + " MiB");
  EXPECT_TRUE(result.status == 0 || result.status == 1)
      << "exit status " << result.status << "\n"
      << result.err;
  if (result.status != 1) return false;
  EXPECT_NE(result.err.find(NO_MEMORY_LINE), std::string::npos) << result.err;
  EXPECT_TRUE(has_reason_line(result.err)) << result.err;
  EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
  return true;
}

TEST(MemoryRunsOut, TheExtractorEndsWithItsFailureAtAnyLimit) {
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "the sanitizers reserve more than the limits";
  TempDir dir;
  std::vector<std::string> contents = issue_contents(3000);
  write_file(dir.file("big.pac"), make_archive_of(contents));
  std::string out = dir.file("#big.pac#");
  int failed = 0, whole = 0;
  for (uint64_t mib = 12; mib <= 64; ++mib) {
    remove_tree(out);
    RunLimits limits;
    limits.address_space = mib << 20;
    RunResult result = run_qymorvint({"-q", "big.pac"}, "", dir.path(), limits);
    bool ran_out = check_ending(result, limits.address_space);
    failed += ran_out;
    whole += result.status == 0;
    std::vector<std::string> names = list_dir(out);
    if (result.status == 0) {
      EXPECT_EQ(names.size(), contents.size());
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      ASSERT_FALSE(is_temporary(name)) << (mib) << " MiB";
      // bigN.dat: entry N, whole.
      size_t number = std::stoul(name.substr(3));
      ASSERT_GE(number, 1u);
      ASSERT_LE(number, contents.size());
      ASSERT_EQ(read_file(out + "/" + name), contents[number - 1])
          << mib << " MiB";
    }
  }
  // The range reaches from running out to enough.
  EXPECT_GT(failed, 0);
  EXPECT_GT(whole, 0);
}

TEST(MemoryRunsOut, ThePackerEndsWithItsFailureAtAnyLimit) {
  if (SANITIZED_BUILD)
    GTEST_SKIP() << "the sanitizers reserve more than the limits";
  TempDir dir;
  std::vector<std::string> contents = issue_contents(3000);
  std::vector<std::string> args = {"out.pac"};
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string name = "f" + std::to_string(i + 1);
    write_file(dir.file(name), contents[i]);
    args.push_back(name);
  }
  std::string expected = make_archive_of(contents);
  int failed = 0, whole = 0;
  for (uint64_t mib = 12; mib <= 56; ++mib) {
    std::remove(dir.file("out.pac").c_str());
    RunLimits limits;
    limits.address_space = mib << 20;
    RunResult result = run_qymorvint_pack(args, dir.path(), limits);
    failed += check_ending(result, limits.address_space);
    whole += result.status == 0;
    for (const std::string& name : list_dir(dir.path()))
      ASSERT_FALSE(is_temporary(name)) << name << ", " << mib << " MiB";
    if (result.status == 0) {
      EXPECT_EQ(read_file(dir.file("out.pac")), expected) << mib << " MiB";
    } else {
      EXPECT_FALSE(file_exists(dir.file("out.pac"))) << mib << " MiB";
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(whole, 0);
}

}  // namespace

}  // namespace qymorvint
