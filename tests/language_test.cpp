// The programs in the user's language: the main scenarios in English and in
// Japanese, how the language is chosen, the catalogs' printf conversions,
// and a language added with a catalog alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "messages.h"
#include "platform/platform.h"
#include "test_support.h"

namespace qymorvint {

namespace {

const std::string SEP(1, PATH_SEPARATOR);

enum Compare { WHOLE, STARTS, HOLDS };

bool matches(const std::string& actual, const std::string& expected,
             Compare compare) {
  std::string text = console_text(expected);
  if (compare == WHOLE) return actual == text;
  if (compare == STARTS) return actual.compare(0, text.size(), text) == 0;
  return actual.find(text) != std::string::npos;
}

std::string list_line(unsigned number, const std::string& content,
                      const std::string& name) {
  char line[200];
  std::snprintf(line, sizeof(line), "%-5u %12llu %12llu %s\n", number,
                static_cast<unsigned long long>(content.size()),
                static_cast<unsigned long long>(zlib_entry(content).size()),
                name.c_str());
  return line;
}

// The archives the scenarios use, in a fresh folder.
void write_archives(const TempDir& dir) {
  write_file(dir.file("a.pac"), make_archive_of({"BM bitmap", "plain"}));
  write_file(dir.file("big.pac"),
             make_archive_of({random_bytes(1'572'860, 2)}));
  std::string damaged = make_archive_of({"one", "two"});
  damaged[12 + zlib_entry("one").size()] = 0;
  write_file(dir.file("x.pac"), damaged);
  write_file(dir.file("v2.pac"), make_archive({zlib_entry("old")}, 1, 2));
  write_file(dir.file("v.pac"), make_archive_of({"RIFF voice"}));
}

struct Scenario {
  const char* what;
  bool pack;
  std::vector<std::string> args;
  Compare compare;
  std::string out_en, err_en;
  std::string out_ja, err_ja;
  int status;
};

TEST(Language, MainScenariosInEnglishAndJapanese) {
  const std::string A = "#a.pac#" + SEP + "a";
  const std::string listing_en =
      "Archive v.pac\nNo.           Size   Compressed Name\n" +
      list_line(1, "RIFF voice", "v1.wav") + "Total 1 files, 10 bytes (" +
      std::to_string(zlib_entry("RIFF voice").size()) + " bytes compressed)\n";
  const std::string listing_ja =
      "アーカイブ v.pac\n 番号         サイズ   圧縮サイズ 名前\n" +
      list_line(1, "RIFF voice", "v1.wav") + "合計 1ファイル 10バイト（圧縮 " +
      std::to_string(zlib_entry("RIFF voice").size()) + "バイト）\n";
  // clang-format off
  const Scenario scenarios[] = {
      {"entries written", false, {"a.pac"}, WHOLE,
       A + "1.bmp done\n" + A + "2.dat done\n", "",
       A + "1.bmpを処理終了\n" + A + "2.datを処理終了\n", "", 0},
      {"buffer growth", false, {"big.pac"}, WHOLE,
       "Output buffer +1MB\n#big.pac#" + SEP + "big1.dat done\n",
       "Decompression error (inflate): the output buffer is too small.\n",
       "主力バッファ+1MB\n#big.pac#" + SEP + "big1.datを処理終了\n",
       "展開エラー（inflate関数）：出力バッファーが足りません。\n", 0},
      {"a damaged entry", false, {"x.pac"}, WHOLE,
       "#x.pac#" + SEP + "x1.dat done\n",
       "Decompression error (inflate): incorrect header check\n"
       "Exiting. (at file     2)\n",
       "#x.pac#" + SEP + "x1.datを処理終了\n",
       "展開エラー（inflate関数）: incorrect header check\n"
       "終了します。(in    2ファイル目)\n",
       1},
      {"-k past a damaged entry", false, {"-k", "x.pac"}, HOLDS,
       "#x.pac#" + SEP + "x1.dat done\n",
       "x.pac: 1 complete files, 1 damaged or missing files\n",
       "#x.pac#" + SEP + "x1.datを処理終了\n",
       "x.pac：完全なファイル 1、壊れているか見つからないファイル 1\n", 1},
      {"an archive that cannot be opened", false, {"none.pac"}, STARTS,
       "Could not open none.pac. Exiting.\n(reason: ", "",
       "none.pacのオープンに失敗しました。終了します\n（原因：", "", 1},
      {"a wrong version", false, {"v2.pac"}, STARTS,
       "v2.pac is of another version and not supported. Stopping.\n", "",
       "v2.pacはヴァージョンが違い対応していないファイルです。強制終了します\n",
       "", 1},
      {"a usage error", false, {"--bogus"}, WHOLE, "",
       "qyMorvint: there is no option --bogus\n"
       "Usage: qyMorvint [OPTION]... [ARCHIVE]... (--help for help)\n",
       "",
       "qyMorvint: --bogusというオプションはありません\n"
       "使い方: qyMorvint [オプション]... [アーカイブ]...（--helpで説明を表示）\n",
       2},
      {"a usage error of the packer", true, {"--level=12", "o.pac", "a.pac"},
       WHOLE, "",
       "qyMorvint-pack: compression level 12 is not a number from 0 to 9\n"
       "Usage: qyMorvint-pack [OPTION]... OUTPUT.pac FILE... (--help for "
       "help)\n",
       "",
       "qyMorvint-pack: 圧縮レベル12は0から9までの数です\n"
       "使い方: qyMorvint-pack [オプション]... 出力.pac "
       "ファイル...（--helpで説明を表示）\n",
       2},
      {"--help", false, {"--help"}, STARTS,
       "Usage: qyMorvint [OPTION]... [ARCHIVE]...\n", "",
       "使い方: qyMorvint [オプション]... [アーカイブ]...\n", "", 0},
      {"--help of the packer", true, {"--help"}, STARTS,
       "Usage: qyMorvint-pack [OPTION]... OUTPUT.pac FILE...\n", "",
       "使い方: qyMorvint-pack [オプション]... 出力.pac ファイル...\n", "", 0},
      {"-l", false, {"-l", "v.pac"}, WHOLE, listing_en, "", listing_ja, "", 0},
      {"-t", false, {"-t", "a.pac"}, WHOLE, "a.pac: all 2 files are intact\n",
       "", "a.pacの2ファイルはすべて正常です\n", "", 0},
      {"packing", true, {"new.pac", "a.pac", "v.pac"}, WHOLE,
       "a.pac done\nv.pac done\nCreated new.pac (2 files).\n", "",
       "a.pacを処理終了\nv.pacを処理終了\nnew.pacを作成しました。（2ファイル）\n",
       "", 0},
  };
  // clang-format on
  for (const Scenario& s : scenarios) {
    for (bool in_english : {true, false}) {
      TempDir dir;
      write_archives(dir);
      RunLimits limits = in_english ? english() : RunLimits();
      RunResult result = s.pack ? run_qymorvint_pack(s.args, dir.path(), limits)
                                : run_qymorvint(s.args, "", dir.path(), limits);
      const std::string& out = in_english ? s.out_en : s.out_ja;
      const std::string& err = in_english ? s.err_en : s.err_ja;
      const char* language = in_english ? "English" : "Japanese";
      EXPECT_TRUE(matches(result.out, out, s.compare))
          << s.what << ", " << language << ": " << result.out;
      if (s.compare == WHOLE || !err.empty()) {
        EXPECT_TRUE(matches(result.err, err, s.compare))
            << s.what << ", " << language << ": " << result.err;
      }
      EXPECT_EQ(result.status, s.status) << s.what << ", " << language;
    }
  }
}

// The file names, the folder and the exit status are the same in every
// language.
TEST(Language, FilesAreTheSameInEveryLanguage) {
  std::vector<std::string> listed[2];
  for (bool in_english : {true, false}) {
    TempDir dir;
    write_archives(dir);
    RunLimits limits = in_english ? english() : RunLimits();
    EXPECT_EQ(run_qymorvint({"a.pac"}, "", dir.path(), limits).status, 0);
    listed[in_english] = list_dir(dir.file("#a.pac#"));
  }
  EXPECT_EQ(listed[0], (std::vector<std::string>{"a1.bmp", "a2.dat"}));
  EXPECT_EQ(listed[1], listed[0]);
}

// The prompt and its answer show which language a set of variables chose.
std::string language_shown(
    const std::vector<std::pair<std::string, std::string>>& settings) {
  TempDir dir;
  RunLimits limits;
  limits.language = {{"LANGUAGE", ""}, {"LANG", ""}};
  for (const auto& setting : settings) limits.language.push_back(setting);
  RunResult result = run_qymorvint({}, "", dir.path(), limits);
  if (result.out == console_text("Enter the archive: No archive was given. "
                                 "Exiting.\n"))
    return "en";
  if (result.out ==
      console_text("アーカイブを指定して下さい。："
                   "アーカイブが指定されませんでした。終了します\n"))
    return "ja";
  return result.out;
}

struct Choice {
  std::vector<std::pair<std::string, std::string>> settings;
  const char* language;
};

TEST(Language, ChosenByLanguageAndLang) {
  const Choice choices[] = {
      {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
      {{{"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LANG", "C"}}, "en"},
      {{{"LANG", "POSIX"}}, "en"},
      {{{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, "ja"},
      {{{"LANGUAGE", "en"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
      {{{"LANGUAGE", "fr:ja"}, {"LANG", "en_US.UTF-8"}}, "ja"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
  };
  for (const Choice& c : choices) {
    std::string shown = language_shown(c.settings);
    EXPECT_EQ(shown, c.language)
        << c.settings[0].first << "=" << c.settings[0].second;
  }
}

#ifdef MADE_UP_LANGUAGE
// gettext's order on Linux: LC_ALL, LC_MESSAGES, LANG, with LANGUAGE ahead
// of them unless the locale is C; a locale that is not generated here
// still chooses its language.
TEST(Language, ChosenInGettextsOrder) {
  const Choice choices[] = {
      {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ja"},
      {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ja"},
      {{{"LANGUAGE", "ja"}, {"LC_ALL", "C"}}, "en"},
      {{{"LANGUAGE", "ja"}}, "en"},
      {{{"LANG", "ja_JP.eucJP"}}, "ja"},
      {{{"LC_ALL", "ja_JP"}}, "ja"},
  };
  for (const Choice& c : choices) {
    std::string shown = language_shown(c.settings);
    EXPECT_EQ(shown, c.language)
        << c.settings[0].first << "=" << c.settings[0].second;
  }
}

// A third language is a PO file and a line in the build: the made-up one,
// built into the build folder alone, translates two texts; the others stay
// English.
TEST(Language, AMadeUpCatalogAddsALanguage) {
  TempDir dir;
  write_archives(dir);
  RunLimits limits;
  limits.language = {{"LANGUAGE", MADE_UP_LANGUAGE}, {"LANG", "en_US.UTF-8"}};
  RunResult written = run_qymorvint({"v.pac"}, "", dir.path(), limits);
  EXPECT_EQ(written.out, "XX-DONE[#v.pac#/v1.wav]\n");
  RunResult missing = run_qymorvint({"none.pac"}, "", dir.path(), limits);
  const std::string cannot_open = "XX-CANNOT-OPEN[none.pac]\n(reason: ";
  EXPECT_EQ(missing.out.substr(0, cannot_open.size()), cannot_open);
  RunResult listed = run_qymorvint({"-t", "v.pac"}, "", dir.path(), limits);
  EXPECT_EQ(listed.out, "v.pac: all 1 files are intact\n");
  // A translation with other conversions than its text's is left unused.
  RunResult packed =
      run_qymorvint_pack({"new.pac", "v.pac"}, dir.path(), limits);
  EXPECT_EQ(packed.out, "XX-DONE[v.pac]\nCreated new.pac (1 files).\n");
  EXPECT_EQ(packed.status, 0);
}

// A catalog that is not one (cut short, or not a .mo file at all) leaves
// the built-in English texts, as no catalog does.
TEST(Language, ABrokenCatalogGivesEnglish) {
  const std::string folder = g_test_binary_dir + "locale/zz/LC_MESSAGES";
  std::filesystem::create_directories(folder);
  const std::string catalog = folder + "/qyMorvint.mo";
  std::string real =
      read_file(g_test_binary_dir + "locale/ja/LC_MESSAGES/qyMorvint.mo");
  for (const std::string& broken :
       {std::string("not a catalog"), real.substr(0, real.size() / 2),
        std::string()}) {
    write_file(catalog, broken);
    EXPECT_EQ(language_shown({{"LANGUAGE", "zz"}, {"LANG", "en_US.UTF-8"}}),
              "en")
        << broken.size();
  }
  std::filesystem::remove_all(g_test_binary_dir + "locale/zz");
}
#endif

// The user's UI language on Windows, when neither LANGUAGE nor LANG is set.
TEST(Language, FollowsTheSystemsLanguage) {
  std::string system = system_ui_language();
  if (system.empty()) GTEST_SKIP() << "no UI language on this system";
  EXPECT_EQ(language_shown({}), system);
}

// The printf conversions of a text, in order, %% left out.
std::vector<std::string> conversions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t end = text.find_first_of("diouxXeEfFgGaAcspn%", i + 1);
    if (end == std::string::npos) {
      found.push_back(text.substr(i));
      break;
    }
    if (text[end] != '%') found.push_back(text.substr(i, end - i + 1));
    i = end;
  }
  return found;
}

struct PoEntry {
  std::string id, translation;
  int line;
};

// The entries of a PO file, each string's quoted pieces joined (escapes
// are kept: no conversion is spelled with one).
std::vector<PoEntry> read_po(const std::string& path) {
  std::vector<PoEntry> entries;
  std::ifstream file(std::filesystem::path(path).string());
  std::string line;
  std::string* current = nullptr;
  PoEntry entry;
  int number = 0;
  auto quoted = [](const std::string& text) {
    size_t first = text.find('"');
    size_t last = text.rfind('"');
    return first < last ? text.substr(first + 1, last - first - 1) : "";
  };
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("msgid ", 0) == 0) {
      if (current == &entry.translation) entries.push_back(entry);
      entry = PoEntry{quoted(line), "", number};
      current = &entry.id;
    } else if (line.rfind("msgstr ", 0) == 0) {
      entry.translation = quoted(line);
      current = &entry.translation;
    } else if (!line.empty() && line[0] == '"' && current) {
      *current += quoted(line);
    }
  }
  if (current == &entry.translation) entries.push_back(entry);
  return entries;
}

// A translation with another conversion would read its arguments wrongly:
// every text of every catalog has its original's conversions, in order.
TEST(Language, EveryTranslationHasTheOriginalsConversions) {
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(PO_DIR)) {
    if (item.path().extension() == ".po") files.push_back(item.path().string());
  }
  ASSERT_FALSE(files.empty()) << PO_DIR;
  for (const std::string& file : files) {
    std::vector<PoEntry> entries = read_po(file);
    EXPECT_GT(entries.size(), 1u) << file;
    for (const PoEntry& entry : entries) {
      if (entry.id.empty() || entry.translation.empty()) continue;
      EXPECT_EQ(conversions(entry.translation), conversions(entry.id))
          << file << ":" << entry.line << ": " << entry.id;
    }
  }
}

// PO strings keep C's escapes: the English texts written that way.
std::string po_escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The catalogs' keys are the program's texts: a text changed in the program
// without its key, or a key left over, shows here. The Japanese catalog and
// the template for translators have every text.
TEST(Language, TheCatalogsKeysAreTheProgramsTexts) {
  std::set<std::string> texts;
  for (int i = 0; i < MESSAGE_COUNT; ++i)
    texts.insert(po_escaped(english_text(i)));
  for (const char* name : {"ja.po", "qyMorvint.pot"}) {
    std::set<std::string> keys;
    for (const PoEntry& entry : read_po(std::string(PO_DIR) + "/" + name)) {
      if (!entry.id.empty()) keys.insert(entry.id);
    }
    EXPECT_EQ(keys, texts) << name;
  }
  for (const PoEntry& entry : read_po(std::string(PO_DIR) + "/ja.po"))
    EXPECT_FALSE(entry.translation.empty()) << entry.id;
}

TEST(Language, ConversionsAreFoundAsPrintfReadsThem) {
  EXPECT_EQ(conversions("%s %3u%% %uファイル %.1fMB/s"),
            (std::vector<std::string>{"%s", "%3u", "%u", "%.1f"}));
  EXPECT_EQ(conversions("%-5u %12llu"),
            (std::vector<std::string>{"%-5u", "%12llu"}));
  EXPECT_NE(conversions("%d"), conversions("%s"));
}

}  // namespace

}  // namespace qymorvint
