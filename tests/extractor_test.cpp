/*
 * Checks four small helpers, each against a table of cases: naming the output folder and entry
 * prefix, zero-padded entry names, file-type detection from leading bytes, and reading a typed
 * answer from a stream. Each case calls one helper with fresh inputs and compares the result with
 * the table. The tests share no state, and only the answer test touches a file, a temporary one it
 * opens and closes for each case.
 */
#include "extract/extractor.h"

#include <gtest/gtest.h>

#include "layout/entry_name.h"
#include "pac/content_type.h"
#include "cli/command_line.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

TEST(ComposeOutputPrefix, PutsEntriesInsideTheDirectory) {
  const std::string SEP(1, PATH_SEPARATOR);
  struct Case {
    std::string path, output, directory, stem;
  };
  // In these cases the stem is the file name minus its last four bytes, whatever they are:
  // "data.pac" gives "data", "noext" gives "n", and names of four bytes or fewer give "". A given
  // output folder gets the platform separator added only when it does not already end in "/".
  const Case cases[] = {
      {"work/data.pac", "", "work/#data.pac#", "data"},
      {"data.pac", "", "#data.pac#", "data"},
      {"/a/b/se.pac", "", "/a/b/#se.pac#", "se"},
      {"d/abcd", "", "d/#abcd#", ""},
      {"d/abc", "", "d/#abc#", ""},
      {"a", "", "#a#", ""},
      {"dir.v2/noext", "", "dir.v2/#noext#", "n"},
      {"work/data.pac", "out", "out" + SEP + "#data.pac#", "data"},
      {"work/data.pac", "out/", "out/#data.pac#", "data"},
      {"data.pac", "/tmp/x", "/tmp/x" + SEP + "#data.pac#", "data"},
  };
  for (const Case& c : cases) {
    OutputNames names = compose_output_prefix(c.path, c.output);
    EXPECT_EQ(names.directory, c.directory) << c.path;
    EXPECT_EQ(names.prefix, c.directory + PATH_SEPARATOR + c.stem) << c.path;
  }
}

TEST(EntryNames, PadToTheDigitsOfTheCount) {
  struct Case {
    uint32_t count, index;
    const char* name;
  };
  // Padding follows the digit count of the total, not the index: 4294967295 has ten digits, so
  // index 3 becomes "0000000003".
  const Case cases[] = {
      {1, 1, "p1.dat"},
      {9, 9, "p9.dat"},
      {10, 1, "p01.dat"},
      {99, 12, "p12.dat"},
      {100, 7, "p007.dat"},
      {150, 150, "p150.dat"},
      {4294967295u, 3, "p0000000003.dat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_entry_name(make_name_format("p", c.count), c.index),
              c.name)
        << c.count << " " << c.index;
  }
}

TEST(DetectExtension, ReadsOnlyTheEntrysOwnBytes) {
  struct Case {
    std::string data;
    const char* name;
  };
  // A RIFF container gives "wav" even with an AVI form, and a JPEG start is not recognised, so it
  // falls back to "dat".
  const Case cases[] = {
      {"BM", "x07.bmp"},
      {"BMP whatever follows", "x07.bmp"},
      {"\x89PNG\r\n\x1a\n", "x07.png"},
      {"OggS\0\2", "x07.ogg"},
      {"RIFF\0\0\0\0WAVE", "x07.wav"},
      {"RIFF\0\0\0\0AVI ", "x07.wav"},
      {"\xff\xd8\xff\xe0", "x07.dat"},
      {"B", "x07.dat"},
      {"\x89PN", "x07.dat"},
      {"Ogg", "x07.dat"},
      {"", "x07.dat"},
  };
  for (const Case& c : cases) {
    // The entry sits at the start of a larger buffer whose later bytes
    // would complete the signature.
    std::string buffer = c.data + "MPNGggSIFF";
    std::string name =
        std::string("x07.") +
        detect_extension(reinterpret_cast<const unsigned char*>(buffer.data()),
                         c.data.size());
    EXPECT_EQ(name, c.name) << c.data;
  }
}

TEST(ReadAnswer, TakesTheFirstLineThatIsNotBlank) {
  struct Case {
    std::string input;
    bool answered;
    std::string answer;
  };
  // Lines holding only whitespace, including "\r", are skipped, and the answer is trimmed at both
  // ends. Quotes are removed only when they enclose the whole answer. The reader returns false
  // when no line is non-blank.
  const Case cases[] = {
      {"data.pac\n", true, "data.pac"},
      {"data.pac", true, "data.pac"},
      {"\n\n  \t\r\n  my data.pac \r\n", true, "my data.pac"},
      {"\"C:/game files/data.pac\"\r\nnext\n", true, "C:/game files/data.pac"},
      {"\"half quoted.pac\n", true, "\"half quoted.pac"},
      {std::string(1000, 'p') + ".pac\n", true,
       std::string(1000, 'p') + ".pac"},
      {"", false, ""},
      {"\n \r\n\t", false, ""},
  };
  for (const Case& c : cases) {
    FILE* input = std::tmpfile();
    std::fwrite(c.input.data(), 1, c.input.size(), input);
    // The write leaves the position at the end, so rewinding lets read_answer see the input from
    // its start.
    std::rewind(input);
    std::string answer;
    EXPECT_EQ(read_answer(input, &answer), c.answered) << c.input;
    if (c.answered) {
      EXPECT_EQ(answer, c.answer) << c.input;
    }
    std::fclose(input);
  }
}

}  // namespace

}  // namespace qymorvint
