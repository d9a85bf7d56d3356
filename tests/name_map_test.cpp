// Name maps: what is accepted, what is refused and where, the file
// --write-names writes, and the folders a named entry is written into.
#include "qymorvint/names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// Sixty-four hex digits, the length of a written SHA-256 digest; HEX_UPPER holds the same digits
// in capitals, so a digest parsed from either spelling must print back as HEX_LOWER.
const std::string HEX_LOWER =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string HEX_UPPER =
    "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

// One parsed line as a case expects it; line is the 1-based position in the text, counting comment
// and blank lines, so it can differ from the line's place in map.lines.
struct Expected {
  uint32_t number;
  const char* path;
  bool has_sha256;
  size_t line;
};

TEST(NameMap, AcceptsWhatIsWellFormed) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expected> lines;  // in number order
  };
  const Case cases[] = {
      {"one line, no line feed",
       "1\tbgm/title.ogg",
       {{1, "bgm/title.ogg", false, 1}}},
      {"comments, blank lines, CR LF, a byte order mark",
       "\xEF\xBB\xBF# names\r\n\r\n2\ta.png\r\n \t\n# 9\tx\n1\tb.png\r\n",
       {{1, "b.png", false, 6}, {2, "a.png", false, 3}}},
      {"SHA-256 in either case",
       "3\tx.wav\t" + HEX_UPPER + "\n4\ty.wav\t" + HEX_LOWER + "\n",
       {{3, "x.wav", true, 1}, {4, "y.wav", true, 2}}},
      {"leading zeros and the largest number",
       "007\ta\n4294967295\tb\n",
       {{7, "a", false, 1}, {4294967295u, "b", false, 2}}},
      {"UTF-8 paths",
       "1\t\xE9\x9F\xB3/\xE6\x9B\xB2.ogg\n",
       {{1, "\xE9\x9F\xB3/\xE6\x9B\xB2.ogg", false, 1}}},
      {"names near the refused ones",
       "1\tdata.ogg\n2\tdata1.txt\n3\tbgm/data1.ogg\n4\tcondor.txt\n"
       "5\tcom10\n6\t.hidden/a.b\n7\tbgm2/a\n8\tbgm.ogg\n9\tbgm/b\n"
       "10\tlpt\n11\tx.y\n12\tBgm.ogg2\n",
       {{1, "data.ogg", false, 1},
        {2, "data1.txt", false, 2},
        {3, "bgm/data1.ogg", false, 3},
        {4, "condor.txt", false, 4},
        {5, "com10", false, 5},
        {6, ".hidden/a.b", false, 6},
        {7, "bgm2/a", false, 7},
        {8, "bgm.ogg", false, 8},
        {9, "bgm/b", false, 9},
        {10, "lpt", false, 10},
        {11, "x.y", false, 11},
        {12, "Bgm.ogg2", false, 12}}},
      {"nothing but comments", "# only\n\n", {}},
  };
  // The near misses show where each refusal stops: com10 and lpt are not reserved though com1 is,
  // condor.txt is not con, data1.txt passes where data1.ogg is refused for entry 2, and
  // bgm/data1.ogg passes while data1.ogg/x.png is refused. Every case is parsed with the stem
  // data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameMap map;
    NameMapError error;
    // A wrong refusal reports the line and reason the parser gave, which points at the rule that
    // misfired.
    ASSERT_TRUE(parse_name_map(c.text, "data", &map, &error))
        << "line " << error.line << " reason " << error.reason;
    ASSERT_EQ(map.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(map.lines[i].number, c.lines[i].number);
      EXPECT_EQ(map.lines[i].path, c.lines[i].path);
      EXPECT_EQ(map.lines[i].has_sha256, c.lines[i].has_sha256);
      EXPECT_EQ(map.lines[i].line, c.lines[i].line);
      if (c.lines[i].has_sha256) {
        // Only lines with a digest are compared byte-wise; the HEX_UPPER line must come back as
        // the lowercase text, so the bytes are kept, not the spelling.
        EXPECT_EQ(hex_text(map.lines[i].sha256, SHA256_SIZE), HEX_LOWER);
      }
    }
  }
}

TEST(NameMap, RefusesNamingTheLineAndWhy) {
  struct Case {
    std::string text;
    size_t line;
    NameMapReason reason;
    // The earlier line that a duplicate or a folder conflict clashes with; it stays 0 for every
    // other reason.
    size_t other_line = 0;
    // Only the offending part is shown: for bgm/Lpt9.ogg it is the component Lpt9.ogg, for a./b
    // the component a.
    const char* shown = nullptr;  // the text for the message, when checked
  };
  // A tab and a valid digest, for cases that put bad text after an otherwise good third field.
  const std::string sha = "\t" + HEX_LOWER;
  const Case cases[] = {
      {"1\t/abs", 1, NAME_MAP_ABSOLUTE},
      {"1\ta/../b", 1, NAME_MAP_DOT_COMPONENT, 0, ".."},
      {"1\t./a", 1, NAME_MAP_DOT_COMPONENT},
      {"1\t..", 1, NAME_MAP_DOT_COMPONENT},
      {"1\ta//b", 1, NAME_MAP_EMPTY_COMPONENT},
      {"1\ta/", 1, NAME_MAP_EMPTY_COMPONENT},
      {"1\ta\\b", 1, NAME_MAP_BACKSLASH},
      {"1\tC:a", 1, NAME_MAP_DRIVE},
      {"1\tz:/a", 1, NAME_MAP_DRIVE},
      {"1\tab:c", 1, NAME_MAP_COLON},
      {"1\tbgm/a.ogg:stream", 1, NAME_MAP_COLON},
      {"1\ta\x01"
       "b",
       1, NAME_MAP_CONTROL},
      {"1\ta\x7f", 1, NAME_MAP_CONTROL},
      {"1\ta\xC2\x85", 1, NAME_MAP_CONTROL},
      {"1\ta\rb\n", 1, NAME_MAP_CONTROL},
      {std::string("1\ta\0b", 5), 1, NAME_MAP_CONTROL},
      {"1\tCON", 1, NAME_MAP_RESERVED, 0, "CON"},
      {"1\tcon.txt", 1, NAME_MAP_RESERVED},
      {"1\tbgm/Lpt9.ogg", 1, NAME_MAP_RESERVED, 0, "Lpt9.ogg"},
      {"1\tcom1", 1, NAME_MAP_RESERVED},
      {"1\taux.tar.gz", 1, NAME_MAP_RESERVED},
      {"1\tnul .txt", 1, NAME_MAP_RESERVED},
      {"1\tPrn/a", 1, NAME_MAP_RESERVED},
      {"1\ta./b", 1, NAME_MAP_TRAILING_DOT, 0, "a."},
      {"1\tb ", 1, NAME_MAP_TRAILING_DOT},
      {"1\ta\xFF", 1, NAME_MAP_NOT_UTF8},
      {"1\t\xC0\xAF", 1, NAME_MAP_NOT_UTF8},
      {"1\t\xED\xA0\x80", 1, NAME_MAP_NOT_UTF8},
      {"1\t\xE9\x9F", 1, NAME_MAP_NOT_UTF8},
      {"1\ta\n1\tb", 2, NAME_MAP_DUPLICATE_NUMBER, 1},
      {"1\tBGM/A.ogg\n2\tbgm/a.OGG", 2, NAME_MAP_DUPLICATE_PATH, 1},
      {"1\tbgm\n2\tbgm/a.ogg", 2, NAME_MAP_FOLDER_CONFLICT, 1},
      {"1\tbgm/a.ogg\n2\tx\n3\tBgm", 3, NAME_MAP_FOLDER_CONFLICT, 1},
      {"1\ta/b/c\n2\ta/B", 2, NAME_MAP_FOLDER_CONFLICT, 1},
      {"1\ta/b\n2\ta/b/c/d", 2, NAME_MAP_FOLDER_CONFLICT, 1},
      {"2\tdata1.ogg", 1, NAME_MAP_ENTRY_NAME},
      {"2\tDATA0001.OGG", 1, NAME_MAP_ENTRY_NAME},
      {"1\tdata1.ogg/x.png", 1, NAME_MAP_ENTRY_NAME},
      {"1\tdata2.dat/x.png", 1, NAME_MAP_ENTRY_NAME},
      {"1", 1, NAME_MAP_MALFORMED},
      {"1 a", 1, NAME_MAP_MALFORMED},
      {"+1\ta", 1, NAME_MAP_MALFORMED},
      {"-1\ta", 1, NAME_MAP_MALFORMED},
      {" 1\ta", 1, NAME_MAP_MALFORMED},
      {"\ta", 1, NAME_MAP_MALFORMED},
      {"x1\ta", 1, NAME_MAP_MALFORMED},
      {"1\t", 1, NAME_MAP_MALFORMED},
      {"1\t\t" + HEX_LOWER, 1, NAME_MAP_MALFORMED},
      {"0\ta", 1, NAME_MAP_NUMBER_RANGE},
      {"4294967296\ta", 1, NAME_MAP_NUMBER_RANGE},
      {"99999999999999999999999\ta", 1, NAME_MAP_NUMBER_RANGE},
      {"1\ta\tabc", 1, NAME_MAP_BAD_SHA256},
      {"1\ta\t", 1, NAME_MAP_BAD_SHA256},
      {"1\ta\t" + HEX_LOWER.substr(1) + "g", 1, NAME_MAP_BAD_SHA256},
      {"1\ta" + sha + "\textra", 1, NAME_MAP_BAD_SHA256},
      {"1\ta" + sha + " ", 1, NAME_MAP_BAD_SHA256},
      {"# c\r\n\r\n1\ta\r\n2\t/b\r\n3\tc\r\n", 4, NAME_MAP_ABSOLUTE},
  };
  // Each text must be refused at the given line; the last case reports 4 because the comment and
  // the blank line are counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NameMap map;
    NameMapError error;
    EXPECT_FALSE(parse_name_map(c.text, "data", &map, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
    EXPECT_EQ(error.other_line, c.other_line);
    if (c.shown) {
      EXPECT_EQ(error.text, c.shown);
    }
    // A refused map leaves no lines, so a caller never acts on part of a map.
    EXPECT_TRUE(map.lines.empty());
  }
}

// Another stem, or none (an archive name shorter than four characters),
// changes which names are the entries' own.
TEST(NameMap, EntryNamesFollowTheStem) {
  // With stem voice, data1.ogg is an ordinary name. Voice01.png is refused for entry 2 though its
  // digits give 1, so the stem is matched without regard to case or leading zeros, and another
  // entry's numbered name is refused too. With an empty stem, 12.ogg is refused.
  NameMap map;
  NameMapError error;
  EXPECT_TRUE(parse_name_map("1\tdata1.ogg\n", "voice", &map, &error));
  EXPECT_FALSE(parse_name_map("2\tVoice01.png\n", "voice", &map, &error));
  EXPECT_EQ(error.reason, NAME_MAP_ENTRY_NAME);
  EXPECT_FALSE(parse_name_map("1\t12.ogg\n", "", &map, &error));
  EXPECT_EQ(error.reason, NAME_MAP_ENTRY_NAME);
  // An entry may keep its own numbered name.
  EXPECT_TRUE(parse_name_map("12\tvoice12.ogg\n", "voice", &map, &error));
}

TEST(NameMap, FindsNamesAndCountsThoseBeyondTheArchive) {
  // The numbers are given out of order; find_name returns null for a gap (6) and for a number past
  // the largest (11).
  NameMap map;
  NameMapError error;
  ASSERT_TRUE(
      parse_name_map("10\tj\n1\ta\n9\ti\n5\te\n", "data", &map, &error));
  ASSERT_NE(find_name(map, 5), nullptr);
  EXPECT_EQ(find_name(map, 5)->path, "e");
  EXPECT_EQ(find_name(map, 10)->path, "j");
  EXPECT_EQ(find_name(map, 6), nullptr);
  EXPECT_EQ(find_name(map, 11), nullptr);
  // names_beyond counts numbers greater than its argument: of 1, 5, 9 and 10, those beyond 8 are 9
  // and 10, giving 2, and none lies beyond 10.
  EXPECT_EQ(names_beyond(map, 0), 4u);
  EXPECT_EQ(names_beyond(map, 8), 2u);
  EXPECT_EQ(names_beyond(map, 9), 1u);
  EXPECT_EQ(names_beyond(map, 10), 0u);
}

TEST(NameMap, WhatIsWrittenReadsBackTheSame) {
  // Three lines out of number order, one with a digest and one at the largest number, to test
  // sorting, the third field and the top of the range.
  std::vector<NameMapLine> lines(3);
  lines[0].number = 12;
  lines[0].path = "bgm/\xE6\x9B\xB2.ogg";
  lines[1].number = 3;
  lines[1].path = "se/a.wav";
  lines[1].has_sha256 = true;
  for (size_t i = 0; i < SHA256_SIZE; ++i) lines[1].sha256[i] = 0xF0 + i % 16;
  lines[2].number = 4294967295u;
  lines[2].path = "last";
  // format_name_map writes a comment line first, then the lines sorted by number, adding the
  // digest in lowercase hex only where has_sha256 is set.
  std::string text = format_name_map(lines);
  ASSERT_EQ(text[0], '#');
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "3\tse/a.wav\t" + hex_text(lines[1].sha256, SHA256_SIZE) +
                "\n12\tbgm/\xE6\x9B\xB2.ogg\n4294967295\tlast\n");

  NameMap map;
  NameMapError error;
  ASSERT_TRUE(parse_name_map(text, "data", &map, &error));
  ASSERT_EQ(map.lines.size(), 3u);
  // The parsed lines come back sorted as 3, 12, 4294967295, which are the written indices 1, 0 and
  // 2.
  const size_t order[] = {1, 0, 2};
  for (size_t i = 0; i < 3; ++i) {
    const NameMapLine& written = lines[order[i]];
    EXPECT_EQ(map.lines[i].number, written.number);
    EXPECT_EQ(map.lines[i].path, written.path);
    EXPECT_EQ(map.lines[i].has_sha256, written.has_sha256);
    EXPECT_EQ(std::string(map.lines[i].sha256, map.lines[i].sha256 + 32),
              std::string(written.sha256, written.sha256 + 32));
  }
}

TEST(NameMap, ReadFromAFile) {
  TempDir dir;
  write_file(dir.file("good.txt"), "# names\n2\tbgm/a.ogg\n");
  write_file(dir.file("bad.txt"), "2\tbgm/a.ogg\n3\tBGM\n");
  // Larger than one read.
  std::string big;
  // Each line is about twenty bytes; the check on the last path shows that nothing at the end of
  // the final read is lost.
  for (uint32_t n = 1; n <= 20000; ++n)
    big += std::to_string(n) + "\tfolder/name" + std::to_string(n) + "\n";
  write_file(dir.file("big.txt"), big);

  NameMap map;
  NameMapError error;
  ASSERT_TRUE(read_name_map(dir.file("good.txt"), "data", &map, &error).ok());
  ASSERT_EQ(map.lines.size(), 1u);
  EXPECT_EQ(map.lines[0].line, 2u);

  Status refused = read_name_map(dir.file("bad.txt"), "data", &map, &error);
  EXPECT_EQ(refused.cause, CAUSE_NAME_MAP);
  EXPECT_EQ(refused.path, dir.file("bad.txt"));
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.reason, NAME_MAP_FOLDER_CONFLICT);

  // A missing file fails at opening, before any parsing.
  EXPECT_EQ(read_name_map(dir.file("none.txt"), "data", &map, &error).cause,
            CAUSE_OPEN);

  ASSERT_TRUE(read_name_map(dir.file("big.txt"), "data", &map, &error).ok());
  ASSERT_EQ(map.lines.size(), 20000u);
  EXPECT_EQ(map.lines.back().path, "folder/name20000");
}

// Writes a file named name into the folder.
void publish(const OutputDirectory& folder, const std::string& name) {
  // Creating a temporary file, writing one byte and publishing it shows that the folder handle
  // takes new files.
  TempFile file;
  ASSERT_TRUE(create_temp_file(folder, &file).ok());
  ASSERT_TRUE(write_temp_file(&file, "x", 1).ok());
  ASSERT_TRUE(publish_temp_file(&file, name).ok());
}

TEST(OutputSubdirectory, MakesNestedFoldersAndReusesRealOnes) {
  TempDir dir;
  OutputDirectory output;
  ASSERT_TRUE(open_output_directory(dir.path(), &output).ok());
  std::string sep(1, PATH_SEPARATOR);

  // Every missing level of a three-level path is made, a UTF-8 component among them, and created
  // reports that this call made it.
  OutputDirectory made;
  ASSERT_TRUE(
      open_output_subdirectory(output, "bgm/\xE6\x9B\xB2/c", &made).ok());
  EXPECT_EQ(made.path,
            dir.path() + sep + "bgm" + sep + "\xE6\x9B\xB2" + sep + "c");
  EXPECT_TRUE(made.created);
  publish(made, "a.ogg");
  EXPECT_TRUE(file_exists(made.path + sep + "a.ogg"));

  // Opening a prefix that already exists reuses it: created is false, its folder c is untouched,
  // and a new file lands beside c.
  OutputDirectory again;
  ASSERT_TRUE(
      open_output_subdirectory(output, "bgm/\xE6\x9B\xB2", &again).ok());
  EXPECT_FALSE(again.created);
  EXPECT_EQ(list_dir(again.path), std::vector<std::string>{"c"});
  publish(again, "b.ogg");
  EXPECT_EQ(list_dir(again.path), (std::vector<std::string>{"b.ogg", "c"}));
}

TEST(OutputSubdirectory, AFileUnderAComponentIsNoFolder) {
  TempDir dir;
  write_file(dir.file("bgm"), "file");
  OutputDirectory output;
  ASSERT_TRUE(open_output_directory(dir.path(), &output).ok());
  OutputDirectory sub;
  // bgm exists as a file, so descending into it fails with CAUSE_NOT_A_DIRECTORY, naming that
  // component's full path, and the file keeps its bytes.
  Status status = open_output_subdirectory(output, "bgm/deeper", &sub);
  EXPECT_EQ(status.cause, CAUSE_NOT_A_DIRECTORY);
  EXPECT_EQ(status.path, dir.file("bgm"));
  EXPECT_EQ(read_file(dir.file("bgm")), "file");
}

}  // namespace

}  // namespace qymorvint
