// --backup: the CONTROL words and the names of backups, as GNU cp has them.
#include "extract/backup.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace qymorvint {

namespace {

TEST(BackupControlWord, WordsSynonymsAndAbbreviations) {
  struct Case {
    const char* word;
    ControlWordResult result;
    BackupControl control;  // when the result is CONTROL_WORD_OK
  };
  // GNU's control words, their synonyms and any unique prefix of one: "ne" is never (simple) and
  // "o" is off. "n" prefixes none, never, nil and numbered, and "" prefixes all of them, so both
  // are ambiguous. Matching is case-sensitive, and "tt" prefixes no word.
  const Case cases[] = {
      {"none", CONTROL_WORD_OK, BACKUP_NONE},
      {"off", CONTROL_WORD_OK, BACKUP_NONE},
      {"simple", CONTROL_WORD_OK, BACKUP_SIMPLE},
      {"never", CONTROL_WORD_OK, BACKUP_SIMPLE},
      {"existing", CONTROL_WORD_OK, BACKUP_EXISTING},
      {"nil", CONTROL_WORD_OK, BACKUP_EXISTING},
      {"numbered", CONTROL_WORD_OK, BACKUP_NUMBERED},
      {"t", CONTROL_WORD_OK, BACKUP_NUMBERED},
      {"no", CONTROL_WORD_OK, BACKUP_NONE},
      {"o", CONTROL_WORD_OK, BACKUP_NONE},
      {"s", CONTROL_WORD_OK, BACKUP_SIMPLE},
      {"ne", CONTROL_WORD_OK, BACKUP_SIMPLE},
      {"e", CONTROL_WORD_OK, BACKUP_EXISTING},
      {"ni", CONTROL_WORD_OK, BACKUP_EXISTING},
      {"nu", CONTROL_WORD_OK, BACKUP_NUMBERED},
      {"n", CONTROL_WORD_AMBIGUOUS, BACKUP_NONE},
      {"", CONTROL_WORD_AMBIGUOUS, BACKUP_NONE},
      {"nonesuch", CONTROL_WORD_INVALID, BACKUP_NONE},
      {"x", CONTROL_WORD_INVALID, BACKUP_NONE},
      {"Simple", CONTROL_WORD_INVALID, BACKUP_NONE},
      {"tt", CONTROL_WORD_INVALID, BACKUP_NONE},
  };
  for (const Case& c : cases) {
    // For rejected words, the control is preset to BACKUP_SIMPLE, which no failing case expects,
    // so the check below shows that a rejection leaves it untouched.
    BackupControl control = BACKUP_EXISTING;
    if (c.result != CONTROL_WORD_OK) control = BACKUP_SIMPLE;
    EXPECT_EQ(parse_backup_control(c.word, &control), c.result) << c.word;
    if (c.result == CONTROL_WORD_OK)
      EXPECT_EQ(control, c.control) << c.word;
    else
      EXPECT_EQ(control, BACKUP_SIMPLE) << c.word << " changed the control";
  }
}

TEST(BackupControlWord, VersionControlWhenNoWordIsGiven) {
  struct Case {
    const char* argument;
    const char* version_control;
    ControlWordResult result;
    BackupControl control;
    bool from_environment;
  };
  // A non-empty argument wins even over a bogus VERSION_CONTROL. A null or empty argument falls
  // back to the variable, and a null or empty variable means existing. from_environment tells
  // whether the answer, or the error, came from the variable.
  const Case cases[] = {
      {nullptr, nullptr, CONTROL_WORD_OK, BACKUP_EXISTING, false},
      {nullptr, "", CONTROL_WORD_OK, BACKUP_EXISTING, false},
      {nullptr, "numbered", CONTROL_WORD_OK, BACKUP_NUMBERED, true},
      {"", "simple", CONTROL_WORD_OK, BACKUP_SIMPLE, true},
      {"simple", "numbered", CONTROL_WORD_OK, BACKUP_SIMPLE, false},
      {"off", "bogus", CONTROL_WORD_OK, BACKUP_NONE, false},
      {nullptr, "bogus", CONTROL_WORD_INVALID, BACKUP_NONE, true},
      {nullptr, "n", CONTROL_WORD_AMBIGUOUS, BACKUP_NONE, true},
      {"bogus", "simple", CONTROL_WORD_INVALID, BACKUP_NONE, false},
  };
  for (const Case& c : cases) {
    BackupControl control = BACKUP_NONE;
    // Preset to the opposite of the expected value, so each case proves the flag was written.
    bool from_environment = !c.from_environment;
    EXPECT_EQ(choose_backup_control(c.argument, c.version_control, &control,
                                    &from_environment),
              c.result);
    EXPECT_EQ(control, c.control);
    EXPECT_EQ(from_environment, c.from_environment);
  }
}

TEST(BackupName, SimpleSuffixFromTheEnvironment) {
  // No suffix, an empty one or one holding a path separator falls back to "~"; PATH_SEPARATOR
  // makes the last case differ by platform.
  EXPECT_EQ(simple_backup_suffix(nullptr), "~");
  EXPECT_EQ(simple_backup_suffix(""), "~");
  EXPECT_EQ(simple_backup_suffix(".bak"), ".bak");
  EXPECT_EQ(simple_backup_suffix("/x"), "~");
  EXPECT_EQ(simple_backup_suffix("a/b"), "~");
  EXPECT_EQ(simple_backup_suffix((std::string("a") + PATH_SEPARATOR).c_str()),
            "~");
}

TEST(BackupName, NamesByControlAndFolder) {
  struct Case {
    BackupControl control;
    const char* name;
    std::vector<std::string> existing;
    const char* suffix;
    const char* backup;
  };
  // NONE gives an empty name, and SIMPLE appends the suffix whatever numbered backups exist.
  // NUMBERED takes one past the highest valid number, incremented as decimal text, so 99…9 carries
  // to 100…0. EXISTING goes numbered only when a valid numbered backup exists, and simple
  // otherwise. Leading zeros, zero, non-digits, text after the closing ~, another name or
  // different case count as no numbered backup.
  const Case cases[] = {
      {BACKUP_NONE, "a.dat", {"a.dat", "a.dat.~1~"}, "~", ""},
      {BACKUP_SIMPLE, "a.dat", {"a.dat"}, "~", "a.dat~"},
      {BACKUP_SIMPLE, "a.dat", {"a.dat", "a.dat~", "a.dat.~4~"}, "~", "a.dat~"},
      {BACKUP_SIMPLE, "a.dat", {"a.dat"}, ".orig", "a.dat.orig"},
      {BACKUP_NUMBERED, "a.dat", {"a.dat"}, "~", "a.dat.~1~"},
      {BACKUP_NUMBERED,
       "a.dat",
       {"a.dat", "a.dat.~1~", "a.dat.~2~"},
       "~",
       "a.dat.~3~"},
      // One past the highest, not the first gap.
      {BACKUP_NUMBERED, "a.dat", {"a.dat.~7~", "a.dat.~2~"}, "~", "a.dat.~8~"},
      {BACKUP_NUMBERED,
       "a.dat",
       {"a.dat.~9~", "a.dat.~10~"},
       "~",
       "a.dat.~11~"},
      {BACKUP_NUMBERED, "a.dat", {"a.dat.~99~"}, "~", "a.dat.~100~"},
      // Past any integer type.
      {BACKUP_NUMBERED,
       "a.dat",
       {"a.dat.~99999999999999999999999~"},
       "~",
       "a.dat.~100000000000000000000000~"},
      // Not numbered backups of a.dat.
      {BACKUP_NUMBERED,
       "a.dat",
       {"a.dat.~07~", "a.dat.~0~", "a.dat.~~", "a.dat.~3x~", "a.dat.~5~x",
        "b.dat.~5~", "xa.dat.~5~", "A.DAT.~5~", "a.dat.~6", "a.dat~6~"},
       "~",
       "a.dat.~1~"},
      {BACKUP_EXISTING, "a.dat", {"a.dat"}, "~", "a.dat~"},
      {BACKUP_EXISTING, "a.dat", {"a.dat", "a.dat~"}, ".bak", "a.dat.bak"},
      {BACKUP_EXISTING,
       "a.dat",
       {"a.dat", "a.dat.~07~", "b.dat.~1~"},
       "~",
       "a.dat~"},
      {BACKUP_EXISTING,
       "a.dat",
       {"a.dat", "a.dat~", "a.dat.~1~"},
       "~",
       "a.dat.~2~"},
      {BACKUP_EXISTING, "音楽.ogg", {"音楽.ogg.~3~"}, "~", "音楽.ogg.~4~"},
  };
  // The existing list need not contain the file itself: a.dat.~7~ and a.dat.~2~ alone give
  // a.dat.~8~.
  for (const Case& c : cases) {
    EXPECT_EQ(backup_name(c.control, c.name, c.existing, c.suffix), c.backup)
        << c.control << " " << ::testing::PrintToString(c.existing);
  }
}

}  // namespace

}  // namespace qymorvint
