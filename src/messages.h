// Every text the programs print, in one table (messages.cpp), and the one
// place that prints them: it keeps the progress line and the quiet option
// in step with the other lines.
#pragma once

#include <cstdarg>
#include <string>

namespace qymorvint {

enum Message {
  MSG_PROMPT,
  MSG_NO_ANSWER,
  MSG_OPEN_FAILED,
  MSG_NOT_SUPPORTED,
  MSG_WRONG_VERSION,
  MSG_INIT_FAILED,
  MSG_INFLATE_FAILED,
  MSG_BUFFER_FULL,
  MSG_END_FAILED,
  MSG_READ_FAILED,
  MSG_BUFFER_GROWN,
  MSG_ENTRY_STOPPED,
  MSG_NO_MEMORY,
  MSG_WRITE_FAILED,
  MSG_ENTRY_WRITTEN,
  MSG_REASON,
  MSG_NOT_A_DIRECTORY,
  MSG_DIRECTORY_FAILED,
  MSG_OUTPUT_FAILED,
  MSG_LIST_HEADING,
  MSG_LIST_ENTRY,
  MSG_LIST_TOTAL,
  MSG_TEST_PASSED,
  MSG_ENTRY_DAMAGED,
  MSG_DAMAGED_KEPT,
  MSG_SKIPPED,
  MSG_NOTHING_FOUND,
  MSG_RECOVERY_SUMMARY,
  MSG_PROGRESS,
  MSG_EXTRACT_HELP,
  MSG_EXTRACT_USAGE,
  MSG_PACK_HELP,
  MSG_PACK_USAGE,
  MSG_VERSION,
  MSG_UNKNOWN_OPTION,
  MSG_MISSING_ARGUMENT,
  MSG_BAD_LEVEL,
  MSG_PACK_READ_FAILED,
  MSG_PACK_WRITE_FAILED,
  MSG_PACK_INPUT_IS_OUTPUT,
  MSG_PACK_NO_ENTRIES,
  MSG_PACK_MISSING_ENTRY,
  MSG_PACK_DUPLICATE_ENTRY,
  MSG_PACK_CREATED,
  MSG_PACK_KEPT,
  MSG_ENTRY_MISSING,
  MSG_ENTRIES_MISSING,
  MSG_NUMBERS_UNCERTAIN,
  MSG_CONFLICTING_OPTIONS,
  MSG_JSON_NEEDS_LIST,
  MSG_STDOUT_TERMINAL,
  MSG_BAD_LIST,
  MSG_BAD_BACKUP,
  MSG_NOT_WRITTEN,
  MSG_NOTHING_CHOSEN,
  MSG_NO_ARCHIVES,
  MSG_BACKUP_FAILED,
  MSG_NAMES_SUMMARY,
  MSG_NAME_MAP_REFUSED,
  MSG_MAP_MALFORMED,
  MSG_MAP_NUMBER_RANGE,
  MSG_MAP_BAD_SHA256,
  MSG_MAP_NOT_UTF8,
  MSG_MAP_CONTROL,
  MSG_MAP_NOT_RELATIVE,
  MSG_MAP_DOTS,
  MSG_MAP_RESERVED,
  MSG_MAP_TRAILING,
  MSG_MAP_ENTRY_NAME,
  MSG_MAP_DUPLICATE_NUMBER,
  MSG_MAP_DUPLICATE_PATH,
  MSG_MAP_FOLDER_CONFLICT,
  MSG_DIFF_SUMMARY,
  MSG_DIFF_OPERANDS,
  MSG_WRITE_NAMES_ONE,
  MSG_PRESS_ENTER,
  MESSAGE_COUNT
};

// Chooses the language of the texts from the user's settings (see
// start_translation). The first message does it too, but the programs call
// it first thing, before any thread runs: it may set LANGUAGE.
void choose_language();

// Formats the message (a Message) with its arguments onto its own stream,
// standard output or standard error. The parameter is an int because
// va_start on an enum, which is promoted, is undefined.
void print_message(int message, ...);

// The message's line, formatted in the user's language, not printed.
std::string format_message(int message, ...);
// Prints a line formatted by format_message for message, on its stream.
void print_line(int message, const std::string& line);
// The line of the system's reason for a failure (MSG_REASON).
std::string format_reason(int error);
// When standard output carries data (-c, --json, --sha256), every message
// goes to standard error, so that the data stay the data alone.
void set_data_output(bool data_output);
// The prompt, on standard error when standard output carries data (-c,
// --json, --sha256) that it must not mix with.
void print_prompt(bool on_stderr);

// The system's reason for a failure, on the line after the failure's own
// message and on the same stream.
void print_reason(int failure_message, int error);

// With quiet set, the lines that report success or progress are dropped;
// failures are always printed.
void set_quiet(bool quiet);

// Draws MSG_PROGRESS with its arguments on standard error in place of the
// last progress line; erased before any other line and by clear_progress.
void print_progress(int message, ...);
void clear_progress();

// The built-in English text of a message, which is also the key of its
// translations in the catalogs (po/).
const char* english_text(int message);

}  // namespace qymorvint
