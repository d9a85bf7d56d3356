/*
 * Prints every message of the programs from one table indexed by the Message enum, where each row
 * fixes the stream, the kind and the English text. On first use each text is swapped, once, for a
 * translation whose printf conversions match the English ones. print_message, format_message and
 * print_progress then format with vsnprintf outside the lock. Every write takes g_console, and
 * each line printed through print_to first erases the progress line that print_progress draws;
 * g_progress_width holds that line's widest width. g_quiet and g_data_output are plain flags read
 * without the lock and set before the threads start.
 */
#include "messages.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "mutex.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

// Which standard stream a message is meant for; stream_of sends OUT messages to standard error too
// while standard output carries data.
enum Stream { OUT, ERR };

// Quiet drops PROGRESS lines; a REASON line goes to the stream of the
// failure it follows.
enum Kind { FAILURE, PROGRESS, RESULT, REASON };

// One row of MESSAGES. Its position in the table is its Message value, so the table's order must
// follow the enum's order.
struct MessageEntry {
  Stream stream;
  // Only PROGRESS is ever tested, by print_message and print_line under quiet; the other kinds do
  // not change how a line is printed.
  Kind kind;
  const char* text;
};

// The texts are the English ones and the keys of the catalogs in po/, one
// PO file per language: a change here is a change of key there.
// The entry numbers are unsigned 32-bit, hence %5u where a signed
// conversion would print counts past 2^31 as negative numbers. Sizes and
// offsets are passed as unsigned long long.
// clang-format off
const MessageEntry MESSAGES[MESSAGE_COUNT] = {
    /* MSG_PROMPT           */ {OUT, RESULT, "Enter the archive: "},
    /* MSG_NO_ANSWER        */ {OUT, FAILURE, "No archive was given. Exiting.\n"},
    /* MSG_OPEN_FAILED      */ {OUT, FAILURE, "Could not open %s. Exiting.\n"},
    /* MSG_NOT_SUPPORTED    */ {OUT, FAILURE, "%s is not a supported file. Stopping.\n"},
    /* MSG_WRONG_VERSION    */ {OUT, FAILURE, "%s is of another version and not supported. Stopping.\n"},
    /* MSG_INIT_FAILED      */ {ERR, FAILURE, "Decompression set-up error (inflateInit): %s\n"},
    /* MSG_INFLATE_FAILED   */ {ERR, FAILURE, "Decompression error (inflate): %s\n"},
    /* MSG_BUFFER_FULL      */ {ERR, PROGRESS, "Decompression error (inflate): the output buffer is too small.\n"},
    /* MSG_END_FAILED       */ {ERR, FAILURE, "Decompression end error (inflateEnd): %s\n"},
    /* MSG_READ_FAILED      */ {ERR, FAILURE, "Decompression error (fread): %s\n"},
    /* MSG_BUFFER_GROWN     */ {OUT, PROGRESS, "Output buffer +1MB\n"},
    /* MSG_ENTRY_STOPPED    */ {ERR, FAILURE, "Exiting. (at file %5u)\n"},
    /* MSG_NO_MEMORY        */ {ERR, FAILURE, "Out of memory. Exiting. (at file %5u)\n"},
    /* MSG_WRITE_FAILED     */ {ERR, FAILURE, "Could not extract %s. Exiting.\n"},
    /* MSG_ENTRY_WRITTEN    */ {OUT, PROGRESS, "%s done\n"},
    /* MSG_REASON           */ {ERR, REASON, "(reason: %s)\n"},
    /* MSG_NOT_A_DIRECTORY  */ {ERR, FAILURE, "%s is not a folder, so nothing can be extracted there. Exiting.\n"},
    /* MSG_DIRECTORY_FAILED */ {ERR, FAILURE, "Could not create the folder %s. Exiting.\n"},
    /* MSG_OUTPUT_FAILED    */ {ERR, FAILURE, "Could not create the output folder %s. Exiting.\n"},

    /* MSG_LIST_HEADING     */ {OUT, RESULT, "Archive %s\n"
                                             "No.           Size   Compressed Name\n"},
    /* MSG_LIST_ENTRY       */ {OUT, RESULT, "%-5u %12llu %12llu %s\n"},
    /* MSG_LIST_TOTAL       */ {OUT, RESULT, "Total %u files, %llu bytes (%llu bytes compressed)\n"},
    /* MSG_TEST_PASSED      */ {OUT, PROGRESS, "%s: all %u files are intact\n"},
    /* MSG_ENTRY_DAMAGED    */ {ERR, FAILURE, "Damaged, skipped. (at file %5u)\n"},
    /* MSG_DAMAGED_KEPT     */ {ERR, FAILURE, "The data up to the damage was saved as %s\n"},
    /* MSG_SKIPPED          */ {ERR, FAILURE, "Skipped bytes %llu to %llu\n"},
    /* MSG_NOTHING_FOUND    */ {ERR, FAILURE, "No file that can be extracted was found from byte %llu on\n"},
    /* MSG_RECOVERY_SUMMARY */ {ERR, FAILURE, "%s: %u complete files, %u damaged or missing files\n"},
    /* MSG_PROGRESS         */ {ERR, PROGRESS, "%s %3u%% %u files %.1fMB/s"},

    /* MSG_EXTRACT_HELP     */ {OUT, RESULT,
        "Usage: qyMorvint [OPTION]... [ARCHIVE]...\n"
        "Extracts every entry of PAC archives (version 3) as numbered files into\n"
        "the folder \"#archive name#\" beside the archive.\n"
        "Without an archive, asks for one.\n"
        "\n"
        "  -l, --list         do not extract: show each entry's number, size,\n"
        "                     compressed size and file name\n"
        "  -t, --test         do not extract: decompress and check every entry\n"
        "  -o, --output=DIR   make the folder \"#archive name#\" inside DIR\n"
        "                     (DIR is created when missing)\n"
        "  -q, --quiet        leave out success and progress lines (failures\n"
        "                     are still shown)\n"
        "  -k, --keep-going   do not stop at a damaged entry: save its data up to\n"
        "                     the damage as \"file name.damaged\" and go on from the\n"
        "                     next entry that extracts completely\n"
        "  -i, --include=LIST handle only the entries of LIST: numbers (7), ranges\n"
        "                     (3-9, 12-) and file name patterns (*.ogg, in any\n"
        "                     case), separated by commas\n"
        "  -x, --exclude=LIST leave out the entries of LIST\n"
        "  -c, --stdout       write the chosen entries' bytes to standard output\n"
        "                     (no file is made)\n"
        "  -n, --no-clobber   leave every file that is already there as it is\n"
        "      --backup[=CONTROL]\n"
        "                     keep a file that differs before replacing it:\n"
        "                     CONTROL is none, simple (NAME~), numbered\n"
        "                     (NAME.~N~) or existing (the default)\n"
        "      --json         with -l or -t: JSON Lines, one object a line\n"
        "      --sha256       do not extract: each entry's SHA-256 and file path,\n"
        "                     as sha256sum prints them\n"
        "      --no-index     neither read nor write the archive's index in the\n"
        "                     cache folder, which makes later runs fast\n"
        "      --names=FILE   give entries the names of a name map: lines of a\n"
        "                     number, a tab, a path (and a tab and a SHA-256)\n"
        "      --write-names=FILE\n"
        "                     write the archive's map: every entry's number, name\n"
        "                     and SHA-256\n"
        "      --diff         compare two archives, OLD.pac NEW.pac, by their\n"
        "                     entries' contents: what changed, was added, removed\n"
        "                     or moved (exit status 0 same, 1 different, 2 trouble)\n"
        "      --help         show this help\n"
        "      --version      show the version\n"
        "  --                 every argument after this is an archive\n"
        "\n"
        "A folder stands for every .pac under it, in folders below too.\n"
        "\n"
        "Examples: qyMorvint -o extracted data.pac voice.pac\n"
        "          qyMorvint -l data.pac\n"
        "          qyMorvint -n -i '*.ogg,100-120' -o extracted game-folder\n"
        "          qyMorvint --sha256 data.pac > SUMS   (later: sha256sum -c SUMS)\n"
        "          qyMorvint -c -i 7 data.pac > data7.ogg\n"
        "          qyMorvint --names=data.map data.pac\n"
        "          qyMorvint --diff --names=old.map --write-names=new.map old.pac new.pac\n"
        "\n"
        "Exit status: 0 when everything succeeded, 1 after a failure, 2 for a\n"
        "usage error\n"},
    /* MSG_EXTRACT_USAGE    */ {ERR, FAILURE, "Usage: qyMorvint [OPTION]... [ARCHIVE]... (--help for help)\n"},
    /* MSG_PACK_HELP        */ {OUT, RESULT,
        "Usage: qyMorvint-pack [OPTION]... OUTPUT.pac FILE...\n"
        "       qyMorvint-pack [OPTION]... OUTPUT.pac FOLDER\n"
        "Makes a PAC archive (version 3) with the files as entries, in the order given.\n"
        "Given one folder that qyMorvint extracted, stores its files in number order.\n"
        "\n"
        "  -b, --base=OLD.pac a file whose content is the same as the entry of the\n"
        "                     same number in the old archive keeps that entry's\n"
        "                     compressed data byte for byte; only changed files and\n"
        "                     files past the old archive's end are compressed\n"
        "  -0 ... -9          compression level of the files compressed (0 stores,\n"
        "                     9 compresses most; 6 by default)\n"
        "      --level=N      compress at level N (the same as -N)\n"
        "      --no-index     do not read the old archive's index in the cache\n"
        "                     folder, which tells where its entries lie\n"
        "      --names=FILE   with a folder: the files a name map names go back to\n"
        "                     their numbers (as qyMorvint --names extracted them)\n"
        "      --help         show this help\n"
        "      --version      show the version\n"
        "  --                 every argument after this is a file\n"
        "\n"
        "Example: extract, change some files, and rebuild on the old archive\n"
        "    qyMorvint data.pac\n"
        "    (edit the files in the folder \"#data.pac#\")\n"
        "    qyMorvint-pack --base data.pac data-new.pac \"#data.pac#\"\n"
        "    Unchanged entries keep the old bytes, so the new archive differs from\n"
        "    the old one only in the entries changed.\n"
        "\n"
        "Exit status: 0 when the archive was made, 1 after a failure, 2 for a\n"
        "usage error\n"},
    /* MSG_PACK_USAGE       */ {ERR, FAILURE, "Usage: qyMorvint-pack [OPTION]... OUTPUT.pac FILE... (--help for help)\n"},
    /* MSG_VERSION          */ {OUT, RESULT, "%s %s\n"},
    /* MSG_UNKNOWN_OPTION   */ {ERR, FAILURE, "%s: there is no option %s\n"},
    /* MSG_MISSING_ARGUMENT */ {ERR, FAILURE, "%s: option %s needs an argument\n"},
    /* MSG_BAD_LEVEL        */ {ERR, FAILURE, "%s: compression level %s is not a number from 0 to 9\n"},
    /* MSG_PACK_READ_FAILED     */ {ERR, FAILURE, "Could not read %s. Exiting.\n"},
    /* MSG_PACK_WRITE_FAILED    */ {ERR, FAILURE, "Could not write %s. Exiting.\n"},
    /* MSG_PACK_INPUT_IS_OUTPUT */ {ERR, FAILURE, "%s is an input file and cannot be overwritten. Exiting.\n"},
    /* MSG_PACK_NO_ENTRIES      */ {ERR, FAILURE, "%s holds no extracted files. Exiting.\n"},
    /* MSG_PACK_MISSING_ENTRY   */ {ERR, FAILURE, "%s has no file number %u. Exiting.\n"},
    /* MSG_PACK_DUPLICATE_ENTRY */ {ERR, FAILURE, "%s has more than one file number %u. Exiting.\n"},
    /* MSG_PACK_CREATED         */ {OUT, RESULT, "Created %s (%u files).\n"},
    /* MSG_PACK_KEPT            */ {OUT, RESULT, "%u files as they were, %u newly compressed\n"},
    /* MSG_ENTRY_MISSING        */ {ERR, FAILURE, "Entry %u was not found\n"},
    /* MSG_ENTRIES_MISSING      */ {ERR, FAILURE, "Entries %u to %u were not found\n"},
    /* MSG_NUMBERS_UNCERTAIN    */ {ERR, FAILURE, "The numbers of entries %u to %u are uncertain (the damage before them may have taken entries)\n"},
    /* MSG_CONFLICTING_OPTIONS  */ {ERR, FAILURE, "%s: %s and %s cannot be used together\n"},
    /* MSG_JSON_NEEDS_LIST      */ {ERR, FAILURE, "%s: --json goes with -l or -t\n"},
    /* MSG_STDOUT_TERMINAL      */ {ERR, FAILURE, "%s: standard output is a terminal; send the output of -c to a file or a pipe\n"},
    /* MSG_BAD_LIST             */ {ERR, FAILURE, "%s: %s is no number, range (3-9, 12-) or pattern\n"},
    /* MSG_BAD_BACKUP           */ {ERR, FAILURE, "%s: there is no backup control %s (none, simple, existing, numbered)\n"},
    /* MSG_NOT_WRITTEN          */ {OUT, RESULT, "%s: files not written because they were there already: %u\n"},
    /* MSG_NOTHING_CHOSEN       */ {ERR, FAILURE, "%s matched no entry\n"},
    /* MSG_NO_ARCHIVES          */ {ERR, FAILURE, "%s holds no PAC archive (.pac)\n"},
    /* MSG_BACKUP_FAILED        */ {ERR, FAILURE, "Could not keep %s as a backup. Exiting.\n"},
    /* MSG_NAMES_SUMMARY        */ {OUT, RESULT, "%s: %u entries named, %u names did not fit\n"},
    /* MSG_NAME_MAP_REFUSED     */ {ERR, FAILURE, "%s, line %u: %s. Exiting.\n"},
    /* MSG_MAP_MALFORMED        */ {ERR, FAILURE, "the line is not a number, a tab and a path (and maybe a tab and a SHA-256)"},
    /* MSG_MAP_NUMBER_RANGE     */ {ERR, FAILURE, "the number is not from 1 to 4294967295"},
    /* MSG_MAP_BAD_SHA256       */ {ERR, FAILURE, "the SHA-256 is not 64 hexadecimal digits"},
    /* MSG_MAP_NOT_UTF8         */ {ERR, FAILURE, "the path is not UTF-8 text"},
    /* MSG_MAP_CONTROL          */ {ERR, FAILURE, "the path holds a control character"},
    /* MSG_MAP_NOT_RELATIVE     */ {ERR, FAILURE, "%s is not a relative path with / between folders"},
    /* MSG_MAP_DOTS             */ {ERR, FAILURE, "the path holds an empty name, . or .. between its slashes"},
    /* MSG_MAP_RESERVED         */ {ERR, FAILURE, "%s is a name Windows keeps for itself"},
    /* MSG_MAP_TRAILING         */ {ERR, FAILURE, "%s ends in a dot or a blank, which Windows drops"},
    /* MSG_MAP_ENTRY_NAME       */ {ERR, FAILURE, "%s is the numbered name of an entry"},
    /* MSG_MAP_DUPLICATE_NUMBER */ {ERR, FAILURE, "the number is on line %u too"},
    /* MSG_MAP_DUPLICATE_PATH   */ {ERR, FAILURE, "%s is on line %u too (letter case aside)"},
    /* MSG_MAP_FOLDER_CONFLICT  */ {ERR, FAILURE, "%s and line %u would need one name for a file and a folder"},
    /* MSG_DIFF_SUMMARY         */ {OUT, RESULT, "%u same, %u moved, %u changed, %u added, %u removed\n"},
    /* MSG_DIFF_OPERANDS        */ {ERR, FAILURE, "%s: --diff compares two archives, the old one and the new one\n"},
    /* MSG_WRITE_NAMES_ONE      */ {ERR, FAILURE, "%s: --write-names writes the map of one archive\n"},
    /* MSG_PRESS_ENTER          */ {ERR, FAILURE, "Press Enter to close this window.\n"},
};
// clang-format on

// The printf conversions of a text, in order ("%s%3u" for "%s: %3u%%").
std::string conversions(const char* text) {
  // Gathers each conversion as written, from its % through its letter, so flags, width and length
  // modifiers must match too.
  std::string found;
  for (const char* c = text; *c; ++c) {
    if (*c != '%') continue;
    // Counts the flags, width, precision and length modifiers before the conversion letter. For
    // "%12llu" it skips "12ll", 4 bytes, and stops at u. A positional "%2$s" keeps its "2$", so it
    // never equals a plain "%s".
    size_t length = std::strcspn(c + 1, "diouxXeEfFgGaAcspn%");
    if (c[1 + length] == '\0') return found + c;  // cut short: never equal
    // A literal %% (or %5%) takes no argument, so it is left out of the comparison.
    if (c[1 + length] != '%') found.append(c, length + 2);
    // Jumps to the conversion letter, and the loop's ++c moves past it, so the second % of %% is
    // not read as a new conversion.
    c += length + 1;
  }
  return found;
}

// The texts in the user's language, looked up once: the lines per entry are
// printed from several threads, and thousands of times. A translation that
// is empty or whose conversions differ from the English text's (a damaged
// catalog) is not used: printf would read the wrong arguments.
const char* text_of(int message) {
  // Filled once by the call_once below and only read after it. Threads read the array without a
  // lock, because call_once's completion happens before any later return from it.
  static const char* texts[MESSAGE_COUNT];
  static std::once_flag chosen;
  std::call_once(chosen, [] {
    // Runs inside the once-only block, before the first translate_text.
    start_translation(TEXT_DOMAIN, INSTALLED_LOCALE_DIR);
    for (int i = 0; i < MESSAGE_COUNT; ++i) {
      const char* english = MESSAGES[i].text;
      const char* translated = translate_text(english);
      // A null or empty result, or a conversion list that differs, falls back to English. A
      // translation of "%s: %u" written as "%u: %s" gives "%u%s" against "%s%u", so it is refused
      // rather than printed with its arguments crossed.
      bool usable = translated && *translated &&
                    conversions(translated) == conversions(english);
      texts[i] = usable ? translated : english;
    }
  });
  // message must lie from 0 to MESSAGE_COUNT - 1, since it indexes the array directly.
  return texts[message];
}

// Held while a line goes to the console, by any thread.
Mutex g_console;
// Read without the lock by print_message and print_line, which drop PROGRESS lines while it is
// true.
bool g_quiet = false;  // set before the threads start
// Set before the threads start: standard output carries data alone.
bool g_data_output = false;
// Columns of the progress line shown, or 0.
size_t g_progress_width GUARDED_BY(g_console) = 0;

// Formats a printf text into a std::string in two passes: one measures, one writes.
std::string format(const char* text, va_list args) {
  va_list copy;
  // The measuring vsnprintf consumes the list it is given, so it gets a copy and the second pass
  // gets the untouched original.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, text, copy);
  va_end(copy);
  // A negative size (an encoding error) gives an empty line instead of a huge length.
  std::string line(size > 0 ? size : 0, '\0');
  // size + 1 leaves room for the terminator that vsnprintf writes, which std::string keeps after
  // its last character. "Entry %u was not found\n" with 7 measures 22 bytes and writes 23.
  std::vsnprintf(line.data(), line.size() + 1, text, args);
  return line;
}

// Terminal columns of UTF-8 text: two for each character beyond ASCII, as
// the Japanese ones are.
size_t columns(const std::string& text) {
  // Counts columns byte by byte: each ASCII byte is one, each UTF-8 lead byte (0xC0 and up) is
  // two, and continuation bytes 0x80 to 0xBF add none. "ab" followed by the three bytes E3 81 82
  // gives 4.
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

// Blanks the progress line and puts the cursor back at the line's start, so the next text prints
// over it from column 0.
void erase_progress() REQUIRES(g_console) {
  if (g_progress_width == 0) return;
  // Places g_progress_width spaces between two carriage returns: for 30 columns that is \r, 30
  // spaces and \r, 32 bytes.
  std::string blank(g_progress_width + 2, ' ');
  blank.front() = blank.back() = '\r';
  write_console(stderr, blank.data(), blank.size());
  // Zero marks that no progress line is on screen, so later calls write nothing until
  // print_progress draws again.
  g_progress_width = 0;
}

// Under g_console, any progress line is erased first, so the new line does not start inside it.
void print_to(FILE* stream, const std::string& line) {
  MutexLock lock(&g_console);
  erase_progress();
  write_console(stream, line.data(), line.size());
}

// Only an OUT message goes to stdout, and only while standard output is free of data. ERR
// messages, and every message in data mode, go to stderr.
FILE* stream_of(int message) {
  return MESSAGES[message].stream == OUT && !g_data_output ? stdout : stderr;
}

}  // namespace

// Drops PROGRESS lines under quiet before any formatting, and formats outside the lock, so the
// lock is held only for the write.
void print_message(int message, ...) {
  const MessageEntry& entry = MESSAGES[message];
  if (g_quiet && entry.kind == PROGRESS) return;
  va_list args;
  va_start(args, message);
  std::string line = format(text_of(message), args);
  va_end(args);
  print_to(stream_of(message), line);
}

// Never filtered by quiet; print_line applies quiet by the message's kind when the line is
// printed.
std::string format_message(int message, ...) {
  va_list args;
  va_start(args, message);
  std::string line = format(text_of(message), args);
  va_end(args);
  return line;
}

// Lets a line be formatted once and printed later, under the same quiet and stream rules as
// print_message.
void print_line(int message, const std::string& line) {
  if (g_quiet && MESSAGES[message].kind == PROGRESS) return;
  print_to(stream_of(message), line);
}

// Builds the reason line by replacing the first %s of the MSG_REASON text, without printf, so a %
// inside the system's text prints as it is.
std::string format_reason(int error) {
  std::string line = text_of(MSG_REASON);
  // text_of keeps only translations whose sole conversion is %s; if no %s were found (npos), the
  // line would be left unchanged.
  size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, system_error_text(error));
  return line;
}

// Set before the threads start, like g_quiet; stream_of reads it without the lock.
void set_data_output(bool data_output) { g_data_output = data_output; }

// Printed as plain text, not through vsnprintf, and quiet never drops it. The English text has no
// line end, so the answer is typed after it.
void print_prompt(bool on_stderr) {
  print_to(on_stderr ? stderr : stdout, text_of(MSG_PROMPT));
}

// Goes to the failure message's stream, not to MSG_REASON's own ERR stream, so a reason after
// MSG_OPEN_FAILED also lands on standard output. Quiet never drops it.
void print_reason(int failure_message, int error) {
  print_to(stream_of(failure_message), format_reason(error));
}

void set_quiet(bool quiet) { g_quiet = quiet; }

// Redraws the progress line in place. It formats outside the lock, then writes a carriage return,
// the line, and spaces to cover what a wider earlier line left.
void print_progress(int message, ...) {
  va_list args;
  va_start(args, message);
  std::string line = format(text_of(message), args);
  va_end(args);
  MutexLock lock(&g_console);
  size_t width = columns(line);
  std::string drawn = "\r" + line;
  // The padding covers the tail of a longer line: after a 30-column line, a 24-column line gets 6
  // spaces.
  if (width < g_progress_width)
    drawn += std::string(g_progress_width - width, ' ');
  write_console(stderr, drawn.data(), drawn.size());
  // Keeps the widest width since the last erase, so erase_progress blanks everything any draw left
  // on screen.
  g_progress_width = width > g_progress_width ? width : g_progress_width;
}

// Removes the progress line under the lock; nothing is written when none is shown.
void clear_progress() {
  MutexLock lock(&g_console);
  erase_progress();
}

// Any message index triggers the once-only choice in text_of; 0 is simply the first.
void choose_language() { text_of(0); }

// Returns the untranslated table text, whatever language text_of chose.
const char* english_text(int message) { return MESSAGES[message].text; }

}  // namespace qymorvint
