// Failures as causes: what the lower layers return, before any message.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "pac/pac_header.h"
#include "pack/packer.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// A one-character string made from PATH_SEPARATOR, so it joins std::string paths with +.
const std::string SEP(1, PATH_SEPARATOR);

TEST(OpenPacArchive, TellsWhyAFileIsNoArchive) {
  struct Case {
    const char* what;
    const char* name;
    std::string bytes;  // written unless empty
    Cause cause;
    bool system_error;
  };
  // "missing" and "a folder" write no bytes: missing.pac never exists, and folder.pac is the
  // directory made below. Both must fail on opening with a system error, while the content faults
  // carry none. "short" has fewer bytes than a header, and "PACK" has four letters where
  // make_archive writes "PAC" and a NUL.
  const Case cases[] = {
      {"good", "good.pac", make_archive({}, 0), CAUSE_NONE, false},
      {"missing", "missing.pac", "", CAUSE_OPEN, true},
      {"a folder", "folder.pac", "", CAUSE_OPEN, true},
      {"short", "short.pac", "PAC", CAUSE_NOT_SUPPORTED, false},
      {"PACK", "pack.pac", "PACK" + le32(1) + le32(3), CAUSE_NOT_SUPPORTED,
       false},
      {"version 2", "v2.pac", make_archive({}, 0, 2), CAUSE_WRONG_VERSION,
       false},
  };
  TempDir dir;
  std::filesystem::create_directory(test_path(dir.file("folder.pac")));
  for (const Case& c : cases) {
    if (!c.bytes.empty()) write_file(dir.file(c.name), c.bytes);
    File archive;
    PacHeader header;
    Status status = open_pac_archive(dir.file(c.name), &archive, &header);
    EXPECT_EQ(status.cause, c.cause) << c.what;
    EXPECT_EQ(status.error != 0, c.system_error) << c.what;
    // The path is checked only for failures, since a good archive carries none.
    if (!status.ok()) {
      EXPECT_EQ(status.path, dir.file(c.name)) << c.what;
    }
  }
}

// The packer takes a folder's entry files in number order and leaves out
// whatever else an extraction or an editor leaves there.
TEST(CollectEntryFiles, TakesEntriesAndLeavesBackupsAndDamagedOnes) {
  TempDir dir;
  std::string folder = dir.file("#data.pac#");
  std::filesystem::create_directory(test_path(folder));
  // Three entry files plus an editor backup, numbered backups, a damaged copy, a .bak copy, an
  // unrelated text file and a temporary file; only the three entries must come back, in number
  // order.
  for (const char* name :
       {"data1.bmp", "data2.dat", "data3.ogg", "data1.bmp~", "data2.dat.~1~",
        "data2.dat.~12~", "data4.dat.damaged", "data3.ogg.bak", "notes.txt",
        ".qyMorvint-0123456789abcdef.tmp"}) {
    write_file(folder + SEP + name, name);
  }
  std::vector<std::string> files;
  ASSERT_TRUE(collect_entry_files(folder, &files).ok());
  EXPECT_EQ(files, (std::vector<std::string>{folder + SEP + "data1.bmp",
                                             folder + SEP + "data2.dat",
                                             folder + SEP + "data3.ogg"}));

  files.clear();
  // A folder that does not exist fails as a read, with a system error and the folder as its path.
  Status missing = collect_entry_files(dir.file("#none.pac#"), &files);
  EXPECT_EQ(missing.cause, CAUSE_READ);
  EXPECT_NE(missing.error, 0);
  EXPECT_EQ(missing.path, dir.file("#none.pac#"));
}

TEST(CollectEntryFiles, NamesTheNumberMissingOrDoubled) {
  struct Case {
    std::vector<std::string> names;
    Cause cause;
    uint32_t entry;
  };
  // 1 and 3 without 2 names 2 as missing. data1 and data01 both stand for number 1, so the leading
  // zero makes a duplicate. With no numbered data file the count is zero: other1.dat is not taken
  // as an entry of this folder either.
  const Case cases[] = {
      {{"data1.dat", "data3.dat"}, CAUSE_MISSING_ENTRY, 2},
      {{"data1.dat", "data01.bmp"}, CAUSE_DUPLICATE_ENTRY, 1},
      {{"data.dat", "other1.dat"}, CAUSE_NO_ENTRIES, 0},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh directory, so files from one case cannot affect the next.
    TempDir dir;
    std::string folder = dir.file("#data.pac#");
    std::filesystem::create_directory(test_path(folder));
    for (const std::string& name : c.names) write_file(folder + SEP + name, "");
    std::vector<std::string> files;
    Status status = collect_entry_files(folder, &files);
    // Every case has two names, so names[1] labels the failure.
    EXPECT_EQ(status.cause, c.cause) << c.names[1];
    EXPECT_EQ(status.entry, c.entry) << c.names[1];
    EXPECT_EQ(status.path, folder) << c.names[1];
  }
}

}  // namespace

namespace {

// -n's last guard: a name taken while the entry was being written is left
// as it is, whatever took it, and nothing is left behind.
TEST(PublishTempFile, WithoutReplacingLeavesATakenName) {
  TempDir dir;
  OutputDirectory directory;
  ASSERT_TRUE(open_output_directory(dir.file("out"), &directory).ok());
  // out holds a file, "taken", and a folder, "dir"; "free" does not exist. Each of the three names
  // gets a temporary file with "entry" in it, published without replacing.
  std::filesystem::create_directory(test_path(dir.file("out" + SEP + "dir")));
  write_file(dir.file("out" + SEP + "taken"), "edited");
  for (const char* name : {"taken", "dir", "free"}) {
    TempFile file;
    ASSERT_TRUE(create_temp_file(directory, &file).ok());
    ASSERT_TRUE(write_temp_file(&file, "entry", 5).ok());
    Status status = publish_temp_file(&file, name, false);
    EXPECT_EQ(status.cause, std::string(name) == "free" ? CAUSE_NONE
                                                         : CAUSE_NAME_TAKEN)
        << name;
  }
  EXPECT_EQ(read_file(dir.file("out" + SEP + "taken")), "edited");
  EXPECT_EQ(read_file(dir.file("out" + SEP + "free")), "entry");
  // Only the three names remain, so the temporary files of the two refused publishes were removed.
  EXPECT_EQ(list_dir(dir.file("out")),
            (std::vector<std::string>{"dir", "free", "taken"}));
}

}  // namespace

}  // namespace qymorvint
