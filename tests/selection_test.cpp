// Choosing entries with -i and -x: the lists as the user writes them, the
// shell patterns, and the items that chose nothing in a whole run.
#include "extract/selection.h"

#include <gtest/gtest.h>

namespace qymorvint {

namespace {

TEST(SelectionPattern, MatchesNamesAsAShellWould) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.ogg", "data07.ogg", true},
      {"*.ogg", "data07.ogg.dat", false},
      {"*.OGG", "data07.ogg", true},
      {"DATA0?.*", "data07.bmp", true},
      {"data?.bmp", "data07.bmp", false},
      {"*", "", true},
      {"?", "", false},
      {"", "", true},
      {"", "x", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a*a*a*", "aaXa", true},
      {"**x", "x", true},
      {"*x", "abx", true},
      {"x*", "abx", false},
      // Sets, ranges, negation, either case for ASCII letters.
      {"data0[1-5].dat", "data03.dat", true},
      {"data0[1-5].dat", "data07.dat", false},
      {"data0[!1-5].dat", "data07.dat", true},
      {"data0[^1-5].dat", "data03.dat", false},
      {"[a-c]x", "Bx", true},
      {"[A-C]x", "bx", true},
      {"[!a-c]x", "Bx", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[ab", "[ab", true},  // no closing ]: an ordinary [
      {"[ab", "a", false},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"[\\]]", "]", true},
      // UTF-8: ? is one character, sets hold characters, not bytes.
      {"?.dat", "音.dat", true},
      {"??.dat", "音.dat", false},
      {"[あ-ん]1.dat", "も1.dat", true},
      {"[!あ-ん]1.dat", "も1.dat", false},
      {"[!a]1.dat", "も1.dat", true},
      {"*楽*", "音楽01.ogg", true},
      // Only ASCII letters match either case.
      {"é.dat", "É.dat", false},
      // A byte that is no UTF-8 is one character of its own.
      {"?.dat", "\xff.dat", true},
      {"\xff.dat", "\xff.dat", true},
      {"\xfe.dat", "\xff.dat", false},
      {"?.dat", "\xe9\x9f.dat", false},
      {"??.dat", "\xe9\x9f.dat", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_pattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(SelectionList, ParsesNumbersRangesAndPatterns) {
  std::vector<SelectionItem> items;
  std::string bad;
  ASSERT_TRUE(parse_selection_list("7,3-9,12-,*.ogg,data01.dat,4294967295,007",
                                   &items, &bad));
  ASSERT_EQ(items.size(), 7u);
  EXPECT_FALSE(items[0].is_pattern);
  EXPECT_EQ(items[0].first, 7u);
  EXPECT_EQ(items[0].last, 7u);
  EXPECT_EQ(items[1].first, 3u);
  EXPECT_EQ(items[1].last, 9u);
  EXPECT_EQ(items[2].first, 12u);
  EXPECT_EQ(items[2].last, UINT32_MAX);
  EXPECT_TRUE(items[3].is_pattern);
  EXPECT_EQ(items[3].text, "*.ogg");
  EXPECT_TRUE(items[4].is_pattern);
  EXPECT_EQ(items[5].first, UINT32_MAX);
  EXPECT_EQ(items[6].first, 7u);
  EXPECT_EQ(items[6].text, "007");
  // A pattern may hold a dash.
  ASSERT_TRUE(parse_selection_list("bgm-*", &items, &bad));
  EXPECT_TRUE(items.back().is_pattern);
}

TEST(SelectionList, NamesTheBadItemAndAddsNothing) {
  struct Case {
    const char* list;
    const char* bad_item;
  };
  const Case cases[] = {
      {"", ""},
      {"1,,2", ""},
      {"1,", ""},
      {",1", ""},
      {"5-3", "5-3"},
      {"0", "0"},
      {"0-4", "0-4"},
      {"2,a-b", "a-b"},
      {"abc", "abc"},
      {"4294967296", "4294967296"},
      {"1-4294967296", "1-4294967296"},
      {"99999999999999999999", "99999999999999999999"},
      {"-5", "-5"},
      {"-", "-"},
      {"1-2-3", "1-2-3"},
      {" 2", " 2"},
      {"+3", "+3"},
  };
  for (const Case& c : cases) {
    std::vector<SelectionItem> items(1);
    std::string bad = "unset";
    EXPECT_FALSE(parse_selection_list(c.list, &items, &bad)) << c.list;
    EXPECT_EQ(bad, c.bad_item) << c.list;
    EXPECT_EQ(items.size(), 1u) << c.list;
  }
}

// The entries of one archive that the selection chooses, as their numbers.
std::vector<uint32_t> chosen(Selection* selection,
                             const std::vector<std::string>& names) {
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < names.size(); ++i) {
    uint32_t number = static_cast<uint32_t>(i + 1);
    if (is_chosen(selection, number, names[i])) numbers.push_back(number);
  }
  return numbers;
}

Selection selection_of(const std::vector<std::string>& include_lists,
                       const std::vector<std::string>& exclude_lists) {
  Selection selection;
  std::string bad;
  for (const std::string& list : include_lists)
    EXPECT_TRUE(add_selection_list(&selection, true, list, &bad)) << bad;
  for (const std::string& list : exclude_lists)
    EXPECT_TRUE(add_selection_list(&selection, false, list, &bad)) << bad;
  return selection;
}

const std::vector<std::string> DATA = {"data1.bmp", "data2.ogg", "data3.ogg",
                                       "data4.dat", "data5.wav"};

TEST(SelectionChoice, IncludesThenExcludes) {
  struct Case {
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    std::vector<uint32_t> chosen;
  };
  const Case cases[] = {
      {{}, {}, {1, 2, 3, 4, 5}},
      {{"2"}, {}, {2}},
      {{"2-4"}, {}, {2, 3, 4}},
      {{"4-"}, {}, {4, 5}},
      {{"*.ogg"}, {}, {2, 3}},
      {{"*.OGG", "1"}, {}, {1, 2, 3}},  // -i repeated: either list
      {{"1,5"}, {}, {1, 5}},
      {{}, {"*.ogg"}, {1, 4, 5}},
      {{}, {"1", "5"}, {2, 3, 4}},  // -x repeated: any list
      {{"2-"}, {"3-4"}, {2, 5}},
      {{"*.ogg"}, {"3"}, {2}},
      {{"data4.dat"}, {}, {4}},
      {{"DATA4.DAT"}, {}, {4}},
      {{"3"}, {"*"}, {}},
  };
  for (const Case& c : cases) {
    Selection selection = selection_of(c.includes, c.excludes);
    EXPECT_EQ(chosen(&selection, DATA), c.chosen)
        << ::testing::PrintToString(c.includes) << " "
        << ::testing::PrintToString(c.excludes);
  }
}

// An -i item that chose nothing is told once at the end of the run; one
// that chose entries in any archive is no failure.
TEST(SelectionChoice, IncludesThatChoseNothingInTheWholeRun) {
  Selection selection =
      selection_of({"2,9,*.png", "12-,*.wav", "9", "3-4"}, {"4"});
  const std::vector<std::string> other = {"bgm1.ogg", "bgm2.png", "bgm3.ogg",
                                          "bgm4.ogg", "bgm5.ogg", "bgm6.ogg",
                                          "bgm7.ogg", "bgm8.ogg", "bgm9.ogg"};
  EXPECT_EQ(chosen(&selection, DATA), (std::vector<uint32_t>{2, 3, 5}));
  EXPECT_EQ(includes_that_chose_nothing(selection),
            (std::vector<std::string>{"9", "*.png", "12-"}));
  EXPECT_EQ(chosen(&selection, other), (std::vector<uint32_t>{2, 3, 9}));
  EXPECT_EQ(includes_that_chose_nothing(selection),
            (std::vector<std::string>{"12-"}));
}

// An item that matched an entry which an -x item then left out did choose
// it: the user named the entry on purpose.
TEST(SelectionChoice, AnExcludedMatchStillCounts) {
  Selection selection = selection_of({"4"}, {"*.dat"});
  EXPECT_TRUE(chosen(&selection, DATA).empty());
  EXPECT_TRUE(includes_that_chose_nothing(selection).empty());
}

}  // namespace

}  // namespace qymorvint
