// The data modes (-c, --json, --sha256) as a user's script sees them:
// standard output carries the data and nothing else, a failure goes to
// standard error alone (and to one JSON object), and the other archives'
// data still come.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

// A strict check of one JSON value: RFC 8259's grammar, strings of valid
// UTF-8 with every control character escaped.
class JsonCheck {
 public:
  // Keeps a reference to the text rather than a copy, so the text must outlive the check; the read
  // position starts at zero and only moves forward.
  explicit JsonCheck(const std::string& text) : s_(text) {}
  // True only when the whole text, leaving aside the whitespace around it, is one object; a bare
  // array, string or number at the top fails the brace test before any parsing.
  bool object_alone() {
    skip();
    if (at_ >= s_.size() || s_[at_] != '{') return false;
    if (!value()) return false;
    skip();
    return at_ == s_.size();
  }

 private:
  void skip() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' ||
                               s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  // Skips whitespace before comparing, so the structural characters may have spaces before them,
  // while the scanners for strings and literals then read their bytes as they come.
  bool take(char c) {
    skip();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Matches the literal at the current position without skipping whitespace, which value() has
  // already done; a shorter rest of text compares unequal and fails.
  bool word(const char* w) {
    std::string text(w);
    if (s_.compare(at_, text.size(), text) != 0) return false;
    at_ += text.size();
    return true;
  }
  // Walks to the closing quote, checking escapes and UTF-8 sequences on the way; reaching the end
  // of the text without that quote fails.
  bool string() {
    if (!take('"')) return false;
    while (at_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      // Raw bytes below 0x20, tabs and line feeds among them, must appear escaped, so a literal
      // line feed inside a string fails here.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= s_.size()) return false;
        char e = s_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i, ++at_)
            if (at_ >= s_.size() ||
                !std::isxdigit(static_cast<unsigned char>(s_[at_])))
              return false;
        } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
          return false;
        }
        continue;
      }
      // The lead byte fixes how many continuation bytes follow, for example 0xC3 needs one and
      // 0xE3 two; the bytes 0x80 to 0xC1 and 0xF5 upwards cannot start a sequence and give -1.
      int extra = c < 0x80                ? 0
                  : c >= 0xC2 && c < 0xE0 ? 1
                  : c >= 0xE0 && c < 0xF0 ? 2
                  : c >= 0xF0 && c < 0xF5 ? 3
                                          : -1;
      if (extra < 0) return false;
      ++at_;
      // Each continuation byte must have 10 as its top bits; a sequence cut short by the end of
      // the text fails.
      for (int i = 0; i < extra; ++i, ++at_)
        if (at_ >= s_.size() ||
            (static_cast<unsigned char>(s_[at_]) & 0xC0) != 0x80)
          return false;
    }
    return false;
  }
  // Takes an optional minus, then any run of digits, dots, exponent letters and plus signs, and is
  // true when it took at least one character.
  bool number() {
    size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() &&
           (std::isdigit(static_cast<unsigned char>(s_[at_])) ||
            s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E' ||
            s_[at_] == '+'))
      ++at_;
    return at_ > start;
  }
  // Chooses by the first character after the whitespace: objects and arrays recurse through
  // value(), the literals go to word(), and anything else is tried as a number.
  bool value() {
    skip();
    if (at_ >= s_.size()) return false;
    char c = s_[at_];
    if (c == '"') return string();
    if (c == '{') {
      ++at_;
      // An empty object is accepted at once; otherwise each member needs a string key, a colon and
      // a value, so with {"a":1,} the key after the comma fails and the whole check is false.
      if (take('}')) return true;
      do {
        if (!string() || !take(':') || !value()) return false;
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      ++at_;
      if (take(']')) return true;
      do {
        if (!value()) return false;
      } while (take(','));
      return take(']');
    }
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return number();
  }
  const std::string& s_;
  size_t at_ = 0;
};

// Splits the text into lines that keep their line feeds; a last piece with no line feed is kept as
// it is, so "a\nb" gives "a\n" and "b", and the empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // With no line feed left the end is the last character, which makes the piece run to the end
    // of the text.
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

// Every line a JSON object alone, ended by a line feed.
void expect_json_lines(const std::string& out, const std::string& what) {
  for (const std::string& line : lines_of(out)) {
    // The last line can lack its line feed, as lines_of keeps it anyway, and this check is what
    // reports that case.
    EXPECT_EQ(line.back(), '\n') << what << ": " << line;
    EXPECT_TRUE(JsonCheck(line.substr(0, line.size() - 1)).object_alone())
        << what << ": " << line;
  }
}

// The failure lines of standard error as --json's "reason" gives them.
std::string joined(const std::string& err) {
  std::string text;
  for (std::string line : lines_of(err)) {
    // Line ends are stripped and empty lines dropped before joining with single spaces, so
    // "X\nExiting. (at file     1)\n" becomes "X Exiting. (at file     1)", the form the damaged
    // entry's expected JSON reason uses.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

// The failure lines after a file that does not exist, up to the system's
// words, which the tests take as they come.
const std::string NO_FILE = "Could not open bad.pac. Exiting.\n(reason: ";

// Flips one bit near the end of a stream of 600,000 random bytes; the tests expect zlib to report
// "incorrect data check" only after the data have decoded.
std::string damaged_entry() {
  // Long enough to come out in many pieces before its check fails.
  std::string entry = zlib_entry(random_bytes(600'000, 11));
  entry[entry.size() - 2] ^= 0x20;
  return entry;
}

// An absolute path, since the shell below runs in the test's folder, where a relative path would
// point elsewhere.
std::string program_path() {
  return utf8_path(
      std::filesystem::absolute(test_path(g_test_binary_dir + "qyMorvint")));
}

// Runs qyMorvint in English with TMPDIR set for it alone (the test's own
// scratch folders come from the test process's TMPDIR).
RunResult with_temporary_folder(const std::string& folder,
                                const std::vector<std::string>& args,
                                const TempDir& dir) {
  // English messages here, because the standard error compared in the test is the English text.
  set_test_environment("LANGUAGE", "");
  set_test_environment("LANG", "en_US.UTF-8");
  // Under sh -c the word "sh" becomes $0 and the folder $1; the script exports it as TMPDIR, shift
  // drops it, and exec runs the program with the remaining words as its arguments.
  std::vector<std::string> sh_args = {
      "-c", "TMPDIR=\"$1\"; export TMPDIR; shift; exec \"$@\"", "sh", folder,
      program_path()};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return run_program("/bin/sh", sh_args, "", dir.path(), english());
}

// Three of the four modes print data for each entry; two of them are JSON, listing and testing,
// and is_json() tells those apart by their first word.
const std::vector<std::string> MODES[] = {
    {"-c"}, {"--json", "-l"}, {"--json", "-t"}, {"--sha256"}};

bool is_json(const std::vector<std::string>& mode) {
  return mode[0] == "--json";
}

TEST(DataOutput, AFailureGoesToStandardErrorAndTheOtherArchivesDataStillCome) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;  // makes "bad" or "bad.pac"
    std::string argument;
    std::string err;
    // The JSON line the failure gives (a damaged archive also lists its
    // entries first).
    std::string json;
    bool stdout_only = false;  // a failure of -c alone
  };
  const Case cases[] = {
      {"does not open", [](const TempDir&) {}, "bad.pac", NO_FILE, ""},
      {"version 2",
       [](const TempDir& dir) {
         write_file(dir.file("bad.pac"),
                    make_archive({zlib_entry("old")}, 1, 2));
       },
       "bad.pac",
       "bad.pac is of another version and not supported. Stopping.\n", ""},
      {"version 4",
       [](const TempDir& dir) {
         write_file(dir.file("bad.pac"),
                    make_archive({zlib_entry("new")}, 1, 4));
       },
       "bad.pac",
       "bad.pac is of another version and not supported. Stopping.\n", ""},
      {"no PAC archive",
       [](const TempDir& dir) {
         write_file(dir.file("bad.pac"), "plain text, and no header at all");
       },
       "bad.pac", "bad.pac is not a supported file. Stopping.\n", ""},
      {"folder holding no .pac",
       [](const TempDir& dir) {
         std::filesystem::create_directory(test_path(dir.file("bad")));
         write_file(dir.file("bad" + std::string(1, PATH_SEPARATOR) + "a.txt"),
                    "not an archive");
       },
       "bad", "bad holds no PAC archive (.pac)\n", ""},
      {"damaged entry",
       [](const TempDir& dir) {
         write_file(dir.file("bad.pac"), make_archive({damaged_entry()}, 1));
       },
       "bad.pac",
       "Decompression error (inflate): incorrect data check\n"
       "Exiting. (at file     1)\n",
       "{\"archive\":\"bad.pac\",\"entries\":1,\"whole\":0,\"status\":"
       "\"failed\","
       "\"reason\":\"Decompression error (inflate): incorrect data check "
       "Exiting. (at file     1)\"}\n"},
      {"held entry with no room for it",
       [](const TempDir& dir) {
         // Beyond what -c holds in memory, with the temporary folder a
         // file.
         write_file(dir.file("bad.pac"),
                    make_archive({zero_entry((64 << 20) + 1)}, 1));
         write_file(dir.file("tmp"), "a file, not a folder");
       },
       "bad.pac", "", "", true},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& mode : MODES) {
      // The held entry's case starts the program through a POSIX shell.
      if (c.stdout_only && (mode[0] != "-c" || PATH_SEPARATOR != '/' ||
                            !file_exists("/bin/sh"))) {
        continue;
      }
      std::string what = std::string(c.what) + ", " + mode[0] + " " +
                         (mode.size() > 1 ? mode[1] : "");
      TempDir dir;
      write_file(dir.file("good.pac"),
                 make_archive_of({"BM" + random_bytes(3000, 1), "OggS tune",
                                  "plain words"}));
      c.make(dir);
      std::vector<std::string> args = mode;
      args.push_back("good.pac");
      // The good archive run by itself first gives the output that it must still give unchanged
      // when it follows the failing argument.
      RunResult alone = run_qymorvint(args, "", dir.path(), english());
      ASSERT_EQ(alone.status, 0) << what << alone.err;
      ASSERT_FALSE(alone.out.empty()) << what;
      ASSERT_EQ(alone.err, "") << what;
      // Inserted in front of good.pac, so the failure comes first and the good archive's data has
      // to follow it.
      args.insert(args.end() - 1, c.argument);
      RunResult result = c.stdout_only
                             ? with_temporary_folder(dir.file("tmp"), args, dir)
                             : run_qymorvint(args, "", dir.path(), english());
      EXPECT_EQ(result.status, 1) << what;
      std::string err = c.err;
      // The message names the temporary folder by its full path, so it is built here rather than
      // kept in the case table.
      if (c.stdout_only) {
        err = dir.file("tmp") +
              " is not a folder, so nothing can be extracted there. "
              "Exiting.\n";
      }
      // The system's reason differs between platforms, so only the message's start and its closing
      // ")\n" are compared, and the rest is taken from what actually came, so that the JSON reason
      // below is built from those same words.
      if (err == NO_FILE) {
        // The system's words, then the end of the line.
        EXPECT_EQ(result.err.rfind(console_text(err), 0), 0u) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - 2),
                  console_text(")\n").substr(console_text(")\n").size() - 2));
        err = result.err;
      } else {
        EXPECT_EQ(result.err, console_text(err)) << what;
      }
      if (!is_json(mode)) {
        EXPECT_EQ(result.out, alone.out) << what;
        continue;
      }
      expect_json_lines(result.out, what);
      // With no JSON line in the case table, the expected failure line names the argument and
      // gives standard error's lines joined into one reason.
      std::string failure = c.json.empty()
                                ? "{\"archive\":\"" + c.argument +
                                      "\",\"status\":\"failed\",\"reason\":\"" +
                                      joined(err) + "\"}\n"
                                : c.json;
      if (c.err == NO_FILE) {
        // The system's words come in UTF-8 here but in the console's code
        // page on standard error on Windows: the line is found by its start.
        std::string start = failure.substr(0, failure.find("(reason: ") + 9);
        // Nine is the length of "(reason: ", so the search prefix ends right after it; the line
        // actually found then stands as the expected one.
        size_t from = result.out.find(start);
        if (from != std::string::npos)
          failure =
              result.out.substr(from, result.out.find('\n', from) + 1 - from);
      }
      size_t at = result.out.find(failure);
      if (at == std::string::npos) {
        ADD_FAILURE() << what << ": no failure line " << failure << "in\n"
                      << result.out;
        continue;
      }
      // Before the failure only the bad archive's own entries, after it the
      // good archive's lines as they come alone.
      for (const std::string& line : lines_of(result.out.substr(0, at)))
        EXPECT_EQ(line.rfind("{\"archive\":\"" + c.argument + "\",", 0), 0u)
            << what << ": " << line;
      EXPECT_EQ(result.out.substr(at + failure.size()), alone.out) << what;
    }
  }
}

// The second entry fails its check only after its bytes have decoded, yet -c sends none of them,
// and the third entry is never read.
TEST(DataOutput, ADamagedEntryAfterAWholeOneSendsNoneOfItsBytes) {
  TempDir dir;
  write_file(dir.file("bad.pac"),
             make_archive({zlib_entry("whole first"), damaged_entry(),
                           zlib_entry("never reached")},
                          3));
  write_file(dir.file("good.pac"), make_archive_of({"good bytes"}));
  RunResult result =
      run_qymorvint({"-c", "bad.pac", "good.pac"}, "", dir.path(), english());
  // The first archive contributes only its whole first entry, and the good archive's data follows
  // straight after it with no separator.
  EXPECT_EQ(result.out, "whole firstgood bytes");
  EXPECT_EQ(result.err,
            console_text("Decompression error (inflate): incorrect data check\n"
                         "Exiting. (at file     2)\n"));
  EXPECT_EQ(result.status, 1);
  // Only the two archives are left in the folder, so -c wrote no extracted file to it.
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"bad.pac", "good.pac"}));
}

TEST(DataOutput, NamesThatAreNotUtf8GiveReplacementsAndTheirBytesInBase64) {
  if (PATH_SEPARATOR != '/') GTEST_SKIP() << "file names are UTF-16 here";
  TempDir dir;
  write_file(dir.file("x\xff.pac"), make_archive_of({"a"}));
  // 0xFF and 0xFE cannot occur in valid UTF-8, so every name field is printed with U+FFFD in place
  // of the byte, and the exact bytes go in the matching _b64 field.
  RunResult result = run_qymorvint(
      {"--json", "-l", "x\xff.pac", "nope\xfe.pac"}, "", dir.path(), english());
  // The reason starts with the name spelled with the replacement character, while the system's
  // words after the first line of standard error are taken as they came.
  EXPECT_EQ(
      result.out,
      "{\"archive\":\"x\\ufffd.pac\",\"archive_b64\":\"eP8ucGFj\",\"number\":1,"
      "\"name\":\"x\\ufffd1.dat\",\"name_b64\":\"eP8xLmRhdA==\","
      "\"path\":\"#x\\ufffd.pac#/x\\ufffd1.dat\","
      "\"path_b64\":\"I3j/LnBhYyMveP8xLmRhdA==\",\"size\":1,\"packed\":9,"
      "\"offset\":12,\"adler32\":\"00620062\",\"sha256\":"
      "\"ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb\","
      "\"ok\":true}\n"
      "{\"archive\":\"x\\ufffd.pac\",\"archive_b64\":\"eP8ucGFj\","
      "\"entries\":1,\"whole\":1,\"status\":\"ok\"}\n"
      "{\"archive\":\"nope\\ufffd.pac\",\"archive_b64\":\"bm9wZf4ucGFj\","
      "\"status\":\"failed\",\"reason\":\"Could not open nope\\ufffd.pac. "
      "Exiting. " +
          joined(result.err.substr(result.err.find('\n') + 1)) + "\"}\n");
  expect_json_lines(result.out, "not UTF-8");
  EXPECT_EQ(result.status, 1);
}

// Writing to /dev/full always fails with "No space left on device", so the program meets a write
// failure on standard output.
TEST(DataOutput, AWriteFailureOnStandardOutputEndsWithAFailureLine) {
  if (PATH_SEPARATOR != '/' || !file_exists("/dev/full") ||
      !file_exists("/bin/sh"))
    GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  write_file(dir.file("good.pac"),
             make_archive_of({random_bytes(200'000, 4), "second"}));
  set_test_environment("LANGUAGE", "");
  set_test_environment("LANG", "en_US.UTF-8");
  for (const char* mode : {"-c", "--sha256"}) {
    // With sh -c, the word after the script is $0, the program's path, and the redirection sends
    // its standard output to /dev/full.
    RunResult result = run_program(
        "/bin/sh",
        {"-c", "exec \"$0\" " + std::string(mode) + " good.pac > /dev/full",
         utf8_path(std::filesystem::absolute(
             test_path(g_test_binary_dir + "qyMorvint")))},
        "", dir.path(), english());
    EXPECT_EQ(result.status, 1) << mode;
    EXPECT_EQ(result.out, "") << mode;
    // Standard output is named "-" in the message, and the same two lines come from both -c and
    // --sha256.
    EXPECT_EQ(result.err,
              "Could not write -. Exiting.\n(reason: No space left on "
              "device)\n")
        << mode;
  }
}

}  // namespace

}  // namespace qymorvint
