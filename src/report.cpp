/*
 * Turns a Status into message lines and hands each line, with its message id, to a sink:
 * print_failure prints them and failure_text joins them into one line of text. tell_failure fixes
 * the order of the lines. A fault met while decoding an entry gives its own line and then the
 * entry's stop line. Any other cause gives one line naming its path or entry, then the system's
 * reason when status.error is nonzero. A refused name map becomes one line holding the map file,
 * its line number and a reason chosen by NameMapError.reason.
 */
#include "report.h"

#include <functional>
#include <string>

#include "messages.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

// Where the lines of a failure go: printed, or gathered as text.
using Tell = std::function<void(int message, const std::string& line)>;

// The line of a fault found while decoding an entry; false for a cause
// that is no such fault. The archive ending early has no line of its own.
bool tell_entry_fault(const Status& status, const Tell& tell) {
  // Only these decoding causes return true, and each of them but CAUSE_ENDED tells one line.
  // CAUSE_ARCHIVE_READ builds its line from the system text of status.error; the others use
  // status.detail.
  switch (status.cause) {
    case CAUSE_DAMAGED:
      tell(MSG_INFLATE_FAILED,
           format_message(MSG_INFLATE_FAILED, status.detail.c_str()));
      return true;
    case CAUSE_INFLATER_START:
      tell(MSG_INIT_FAILED,
           format_message(MSG_INIT_FAILED, status.detail.c_str()));
      return true;
    case CAUSE_INFLATER_RESET:
      tell(MSG_END_FAILED,
           format_message(MSG_END_FAILED, status.detail.c_str()));
      return true;
    case CAUSE_ARCHIVE_READ:
      tell(MSG_READ_FAILED,
           format_message(MSG_READ_FAILED,
                          system_error_text(status.error).c_str()));
      return true;
    // Tells no line of its own but still returns true, so the caller adds the stop line (or, in
    // print_damage_skipped, only the damaged line).
    case CAUSE_ENDED:
      return true;
    default:
      return false;
  }
}

// The message of a failure that concerns a path; MESSAGE_COUNT for none.
Message path_message(Cause cause) {
  switch (cause) {
    case CAUSE_OPEN:
      return MSG_OPEN_FAILED;
    case CAUSE_NOT_SUPPORTED:
      return MSG_NOT_SUPPORTED;
    case CAUSE_WRONG_VERSION:
      return MSG_WRONG_VERSION;
    case CAUSE_READ:
      return MSG_PACK_READ_FAILED;
    case CAUSE_WRITE:
      return MSG_PACK_WRITE_FAILED;
    case CAUSE_WRITE_ENTRY:
      return MSG_WRITE_FAILED;
    case CAUSE_NOT_A_DIRECTORY:
      return MSG_NOT_A_DIRECTORY;
    case CAUSE_MAKE_DIRECTORY:
      return MSG_DIRECTORY_FAILED;
    case CAUSE_MAKE_OUTPUT:
      return MSG_OUTPUT_FAILED;
    case CAUSE_INPUT_IS_OUTPUT:
      return MSG_PACK_INPUT_IS_OUTPUT;
    case CAUSE_NO_ENTRIES:
      return MSG_PACK_NO_ENTRIES;
    case CAUSE_BACKUP:
      return MSG_BACKUP_FAILED;
    case CAUSE_NO_ARCHIVES:
      return MSG_NO_ARCHIVES;
    default:
      // Also reached by causes that tell_failure handles itself (no memory, missing or duplicate
      // entry); there the result is overwritten.
      return MESSAGE_COUNT;
  }
}

// The lines of a failure, in order: its own, the system's reason when it
// gave one, and an entry's stop line after an entry's fault.
void tell_failure(const Status& status, const Tell& tell) {
  // Returning here skips the reason line at the end, since a read fault already carries the system
  // text inside its own line.
  if (tell_entry_fault(status, tell)) {
    tell(MSG_ENTRY_STOPPED, format_message(MSG_ENTRY_STOPPED, status.entry));
    return;
  }
  // Looked up before the switch so that the reason line below is tagged with the same message id
  // as the failure's own line.
  Message message = path_message(status.cause);
  switch (status.cause) {
    // These two causes tell nothing, not even a reason line.
    case CAUSE_NONE:
    case CAUSE_STOPPED:
      return;
    case CAUSE_NO_MEMORY:
      message = MSG_NO_MEMORY;
      tell(message, format_message(message, status.entry));
      break;
    // Missing and duplicate entries name both the path and the entry number.
    case CAUSE_MISSING_ENTRY:
      message = MSG_PACK_MISSING_ENTRY;
      tell(message, format_message(message, status.path.c_str(), status.entry));
      break;
    case CAUSE_DUPLICATE_ENTRY:
      message = MSG_PACK_DUPLICATE_ENTRY;
      tell(message, format_message(message, status.path.c_str(), status.entry));
      break;
    default:
      tell(message, format_message(message, status.path.c_str()));
      break;
  }
  // The system's reason comes as a second line only when the failure recorded an errno-style code.
  // With error 0, a single line is told.
  if (status.error != 0) tell(message, format_reason(status.error));
}

}  // namespace

void print_failure(const Status& status) { tell_failure(status, print_line); }

std::string failure_text(const Status& status) {
  std::string text;
  // Ignores the message id, strips trailing CR and LF, drops lines left empty and joins the rest
  // with one space. For example, lines "A\n" and "B\r\n" give "A B".
  tell_failure(status, [&text](int, const std::string& line) {
    std::string trimmed = line;
    while (!trimmed.empty() &&
           (trimmed.back() == '\n' || trimmed.back() == '\r'))
      trimmed.pop_back();
    if (trimmed.empty()) return;
    if (!text.empty()) text += ' ';
    text += trimmed;
  });
  return text;
}

std::string name_map_refusal_text(const std::string& map_path,
                                  const NameMapError& error) {
  const char* text = error.text.c_str();
  // Cast to unsigned for the number argument of the duplicate and folder-conflict messages.
  unsigned other = static_cast<unsigned>(error.other_line);
  std::string reason;
  switch (error.reason) {
    case NAME_MAP_MALFORMED:
      reason = format_message(MSG_MAP_MALFORMED);
      break;
    case NAME_MAP_NUMBER_RANGE:
      reason = format_message(MSG_MAP_NUMBER_RANGE);
      break;
    case NAME_MAP_BAD_SHA256:
      reason = format_message(MSG_MAP_BAD_SHA256);
      break;
    case NAME_MAP_NOT_UTF8:
      reason = format_message(MSG_MAP_NOT_UTF8);
      break;
    case NAME_MAP_CONTROL:
      reason = format_message(MSG_MAP_CONTROL);
      break;
    // Every kind of non-relative path gets the one message, which quotes the offending text.
    case NAME_MAP_BACKSLASH:
    case NAME_MAP_DRIVE:
    case NAME_MAP_COLON:
    case NAME_MAP_ABSOLUTE:
      reason = format_message(MSG_MAP_NOT_RELATIVE, text);
      break;
    case NAME_MAP_EMPTY_COMPONENT:
    case NAME_MAP_DOT_COMPONENT:
      reason = format_message(MSG_MAP_DOTS);
      break;
    case NAME_MAP_RESERVED:
      reason = format_message(MSG_MAP_RESERVED, text);
      break;
    case NAME_MAP_TRAILING_DOT:
      reason = format_message(MSG_MAP_TRAILING, text);
      break;
    case NAME_MAP_ENTRY_NAME:
      reason = format_message(MSG_MAP_ENTRY_NAME, text);
      break;
    case NAME_MAP_DUPLICATE_NUMBER:
      reason = format_message(MSG_MAP_DUPLICATE_NUMBER, other);
      break;
    case NAME_MAP_DUPLICATE_PATH:
      reason = format_message(MSG_MAP_DUPLICATE_PATH, text, other);
      break;
    case NAME_MAP_FOLDER_CONFLICT:
      reason = format_message(MSG_MAP_FOLDER_CONFLICT, text, other);
      break;
  }
  // The reason is nested inside the outer message, after the map's path and the line it was found
  // on.
  return format_message(MSG_NAME_MAP_REFUSED, map_path.c_str(),
                        static_cast<unsigned>(error.line), reason.c_str());
}

void print_name_map_refusal(const std::string& map_path,
                            const NameMapError& error) {
  print_line(MSG_NAME_MAP_REFUSED, name_map_refusal_text(map_path, error));
}

void print_damage_skipped(const Status& status) {
  // Prints the same fault line as print_failure, but ends with the damaged line in place of the
  // stop line; for CAUSE_ENDED only the damaged line is printed.
  tell_entry_fault(status, print_line);
  print_message(MSG_ENTRY_DAMAGED, status.entry);
}

}  // namespace qymorvint
