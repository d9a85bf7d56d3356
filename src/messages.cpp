#include "messages.h"

#include <cstdio>
#include <string>

#include "mutex.h"
#include "platform/platform.h"

namespace {

enum Stream { OUT, ERR };

// Quiet drops PROGRESS lines; a REASON line goes to the stream of the
// failure it follows.
enum Kind { FAILURE, PROGRESS, RESULT, REASON };

struct MessageEntry {
  Stream stream;
  Kind kind;
  const char* text;
};

// The entry numbers are unsigned 32-bit, hence %5u where a signed
// conversion would print counts past 2^31 as negative numbers. Sizes and
// offsets are passed as unsigned long long.
// clang-format off
const MessageEntry MESSAGES[MESSAGE_COUNT] = {
    /* MSG_PROMPT           */ {OUT, RESULT, "アーカイブを指定して下さい。："},
    /* MSG_NO_ANSWER        */ {OUT, FAILURE, "アーカイブが指定されませんでした。終了します\n"},
    /* MSG_OPEN_FAILED      */ {OUT, FAILURE, "%sのオープンに失敗しました。終了します\n"},
    /* MSG_NOT_SUPPORTED    */ {OUT, FAILURE, "%sは対応していないファイルです。強制終了します\n"},
    /* MSG_WRONG_VERSION    */ {OUT, FAILURE, "%sはヴァージョンが違い対応していないファイルです。強制終了します\n"},
    /* MSG_INIT_FAILED      */ {ERR, FAILURE, "展開初期化エラー（inflateInit関数）: %s\n"},
    /* MSG_INFLATE_FAILED   */ {ERR, FAILURE, "展開エラー（inflate関数）: %s\n"},
    /* MSG_BUFFER_FULL      */ {ERR, PROGRESS, "展開エラー（inflate関数）：出力バッファーが足りません。\n"},
    /* MSG_END_FAILED       */ {ERR, FAILURE, "展開終了エラー（inflateEnd関数）: %s\n"},
    /* MSG_READ_FAILED      */ {ERR, FAILURE, "展開エラー（fread関数）: %s\n"},
    /* MSG_BUFFER_GROWN     */ {OUT, PROGRESS, "主力バッファ+1MB\n"},
    /* MSG_ENTRY_STOPPED    */ {ERR, FAILURE, "終了します。(in%5uファイル目)\n"},
    /* MSG_NO_MEMORY        */ {ERR, FAILURE, "メモリが足りません。終了します。(in%5uファイル目)\n"},
    /* MSG_WRITE_FAILED     */ {ERR, FAILURE, "%sの展開に失敗しました。終了します。\n"},
    /* MSG_ENTRY_WRITTEN    */ {OUT, PROGRESS, "%sを処理終了\n"},
    /* MSG_REASON           */ {ERR, REASON, "（原因：%s）\n"},
    /* MSG_NOT_A_DIRECTORY  */ {ERR, FAILURE, "%sはフォルダではないので、展開できません。終了します。\n"},
    /* MSG_DIRECTORY_FAILED */ {ERR, FAILURE, "フォルダ%sを作成できませんでした。終了します。\n"},
    /* MSG_OUTPUT_FAILED    */ {ERR, FAILURE, "出力先のフォルダ%sを作成できませんでした。終了します。\n"},

    /* MSG_LIST_HEADING     */ {OUT, RESULT, "アーカイブ %s\n"
                                             " 番号         サイズ   圧縮サイズ 名前\n"},
    /* MSG_LIST_ENTRY       */ {OUT, RESULT, "%-5u %12llu %12llu %s\n"},
    /* MSG_LIST_TOTAL       */ {OUT, RESULT, "合計 %uファイル %lluバイト（圧縮 %lluバイト）\n"},
    /* MSG_TEST_PASSED      */ {OUT, PROGRESS, "%sの%uファイルはすべて正常です\n"},
    /* MSG_ENTRY_DAMAGED    */ {ERR, FAILURE, "壊れているので飛ばします。(in%5uファイル目)\n"},
    /* MSG_DAMAGED_KEPT     */ {ERR, FAILURE, "壊れる前までのデータを%sに保存しました\n"},
    /* MSG_SKIPPED          */ {ERR, FAILURE, "%llu～%lluバイト目を読み飛ばしました\n"},
    /* MSG_NOTHING_FOUND    */ {ERR, FAILURE, "%lluバイト目から後に、展開できるファイルは見つかりませんでした\n"},
    /* MSG_RECOVERY_SUMMARY */ {ERR, FAILURE, "%s：完全なファイル %u、壊れているか見つからないファイル %u\n"},
    /* MSG_PROGRESS         */ {ERR, PROGRESS, "%s %3u%% %uファイル %.1fMB/s"},

    /* MSG_EXTRACT_HELP     */ {OUT, RESULT,
        "使い方: qyMorvint [オプション]... [アーカイブ]...\n"
        "PACアーカイブ（バージョン3）の全エントリを、アーカイブと同じ場所の\n"
        "フォルダ「#アーカイブ名#」に番号付きのファイルとして展開します。\n"
        "アーカイブを指定しなければ、入力を求めます。\n"
        "\n"
        "  -l, --list         展開せずに、エントリごとに番号・サイズ・圧縮サイズ・\n"
        "                     ファイル名を表示します\n"
        "  -t, --test         展開せずに、全エントリを展開して検査します\n"
        "  -o, --output=DIR   フォルダ「#アーカイブ名#」をDIRの中に作ります\n"
        "                     （DIRがなければ作ります）\n"
        "  -q, --quiet        成功と進み具合の表示を省きます（失敗は表示します）\n"
        "  -k, --keep-going   壊れたエントリで止まらずに、壊れる前までのデータを\n"
        "                     「ファイル名.damaged」に保存し、次に完全に展開できる\n"
        "                     エントリから続けます\n"
        "      --help         この説明を表示します\n"
        "      --version      バージョンを表示します\n"
        "  --                 これより後の引数はすべてアーカイブです\n"
        "\n"
        "例: qyMorvint -o 展開先 data.pac voice.pac\n"
        "    qyMorvint -l data.pac\n"
        "\n"
        "終了コード: すべて成功すれば0、失敗があれば1、使い方の誤りは2\n"},
    /* MSG_EXTRACT_USAGE    */ {ERR, FAILURE, "使い方: qyMorvint [オプション]... [アーカイブ]...（--helpで説明を表示）\n"},
    /* MSG_PACK_HELP        */ {OUT, RESULT,
        "使い方: qyMorvint-pack [オプション]... 出力.pac ファイル...\n"
        "       qyMorvint-pack [オプション]... 出力.pac フォルダ\n"
        "ファイルを指定した順にエントリとして、PACアーカイブ（バージョン3）を作ります。\n"
        "qyMorvintが展開したフォルダを一つ指定すると、その中のファイルを番号順に格納します。\n"
        "\n"
        "  -b, --base=元.pac  元のアーカイブで同じ番号のエントリと中身が同じファイルは、\n"
        "                     元の圧縮データをバイト単位でそのまま使い、変わった\n"
        "                     ファイルと元より後のファイルだけを圧縮します\n"
        "  -0 ... -9          圧縮するファイルの圧縮レベル（0は無圧縮、9は最大。\n"
        "                     既定は6）\n"
        "      --level=N      圧縮レベルNで圧縮します（-Nと同じ）\n"
        "      --help         この説明を表示します\n"
        "      --version      バージョンを表示します\n"
        "  --                 これより後の引数はすべてファイルです\n"
        "\n"
        "例: 展開して一部のファイルを書き換え、元のアーカイブを基に作り直す\n"
        "    qyMorvint data.pac\n"
        "    （フォルダ「#data.pac#」の中のファイルを編集）\n"
        "    qyMorvint-pack --base data.pac data-new.pac \"#data.pac#\"\n"
        "    変えていないエントリは元と同じバイトなので、元との差分は\n"
        "    変えたエントリの分だけで済みます。\n"
        "\n"
        "終了コード: 作成できれば0、失敗すれば1、使い方の誤りは2\n"},
    /* MSG_PACK_USAGE       */ {ERR, FAILURE, "使い方: qyMorvint-pack [オプション]... 出力.pac ファイル...（--helpで説明を表示）\n"},
    /* MSG_VERSION          */ {OUT, RESULT, "%s %s\n"},
    /* MSG_UNKNOWN_OPTION   */ {ERR, FAILURE, "%s: %sというオプションはありません\n"},
    /* MSG_MISSING_ARGUMENT */ {ERR, FAILURE, "%s: オプション%sには引数が必要です\n"},
    /* MSG_BAD_LEVEL        */ {ERR, FAILURE, "%s: 圧縮レベル%sは0から9までの数です\n"},
    /* MSG_PACK_READ_FAILED     */ {ERR, FAILURE, "%sの読み込みに失敗しました。終了します。\n"},
    /* MSG_PACK_WRITE_FAILED    */ {ERR, FAILURE, "%sの書き込みに失敗しました。終了します。\n"},
    /* MSG_PACK_INPUT_IS_OUTPUT */ {ERR, FAILURE, "%sは入力ファイルなので上書きできません。終了します。\n"},
    /* MSG_PACK_NO_ENTRIES      */ {ERR, FAILURE, "%sに展開されたファイルがありません。終了します。\n"},
    /* MSG_PACK_MISSING_ENTRY   */ {ERR, FAILURE, "%sに%u番目のファイルがありません。終了します。\n"},
    /* MSG_PACK_DUPLICATE_ENTRY */ {ERR, FAILURE, "%sに%u番目のファイルが複数あります。終了します。\n"},
    /* MSG_PACK_CREATED         */ {OUT, RESULT, "%sを作成しました。（%uファイル）\n"},
    /* MSG_PACK_KEPT            */ {OUT, RESULT, "元のまま %uファイル、新しく圧縮 %uファイル\n"},
};
// clang-format on

// Held while a line goes to the console, by any thread.
Mutex g_console;
bool g_quiet = false;  // set before the threads start
// Columns of the progress line shown, or 0.
size_t g_progress_width GUARDED_BY(g_console) = 0;

std::string format(const char* text, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, text, copy);
  va_end(copy);
  std::string line(size > 0 ? size : 0, '\0');
  std::vsnprintf(line.data(), line.size() + 1, text, args);
  return line;
}

// Terminal columns of UTF-8 text: two for each character beyond ASCII,
// which here are Japanese.
size_t columns(const std::string& text) {
  size_t width = 0;
  for (unsigned char byte : text) {
    if (byte < 0x80) {
      ++width;
    } else if (byte >= 0xC0) {
      width += 2;
    }
  }
  return width;
}

void erase_progress() REQUIRES(g_console) {
  if (g_progress_width == 0) return;
  std::string blank(g_progress_width + 2, ' ');
  blank.front() = blank.back() = '\r';
  write_console(stderr, blank.data(), blank.size());
  g_progress_width = 0;
}

void print_to(FILE* stream, const std::string& line) {
  MutexLock lock(&g_console);
  erase_progress();
  write_console(stream, line.data(), line.size());
}

}  // namespace

void print_message(int message, ...) {
  const MessageEntry& entry = MESSAGES[message];
  if (g_quiet && entry.kind == PROGRESS) return;
  va_list args;
  va_start(args, message);
  std::string line = format(entry.text, args);
  va_end(args);
  print_to(entry.stream == OUT ? stdout : stderr, line);
}

void print_reason(int failure_message, int error) {
  std::string line = MESSAGES[MSG_REASON].text;
  line.replace(line.find("%s"), 2, system_error_text(error));
  print_to(MESSAGES[failure_message].stream == OUT ? stdout : stderr, line);
}

void set_quiet(bool quiet) { g_quiet = quiet; }

void print_progress(int message, ...) {
  va_list args;
  va_start(args, message);
  std::string line = format(MESSAGES[message].text, args);
  va_end(args);
  MutexLock lock(&g_console);
  size_t width = columns(line);
  std::string drawn = "\r" + line;
  if (width < g_progress_width)
    drawn += std::string(g_progress_width - width, ' ');
  write_console(stderr, drawn.data(), drawn.size());
  g_progress_width = width > g_progress_width ? width : g_progress_width;
}

void clear_progress() {
  MutexLock lock(&g_console);
  erase_progress();
}
