#include "report.h"

#include "messages.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

// The line of a fault found while decoding an entry; false for a cause
// that is no such fault. The archive ending early has no line of its own.
bool print_entry_fault(const Status& status) {
  switch (status.cause) {
    case CAUSE_DAMAGED:
      print_message(MSG_INFLATE_FAILED, status.detail.c_str());
      return true;
    case CAUSE_INFLATER_START:
      print_message(MSG_INIT_FAILED, status.detail.c_str());
      return true;
    case CAUSE_INFLATER_RESET:
      print_message(MSG_END_FAILED, status.detail.c_str());
      return true;
    case CAUSE_ARCHIVE_READ:
      print_message(MSG_READ_FAILED, system_error_text(status.error).c_str());
      return true;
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
    default:
      return MESSAGE_COUNT;
  }
}

}  // namespace

void print_failure(const Status& status) {
  if (print_entry_fault(status)) {
    print_message(MSG_ENTRY_STOPPED, status.entry);
    return;
  }
  Message message = path_message(status.cause);
  switch (status.cause) {
    case CAUSE_NONE:
    case CAUSE_STOPPED:
      return;
    case CAUSE_NO_MEMORY:
      message = MSG_NO_MEMORY;
      print_message(message, status.entry);
      break;
    case CAUSE_MISSING_ENTRY:
      message = MSG_PACK_MISSING_ENTRY;
      print_message(message, status.path.c_str(), status.entry);
      break;
    case CAUSE_DUPLICATE_ENTRY:
      message = MSG_PACK_DUPLICATE_ENTRY;
      print_message(message, status.path.c_str(), status.entry);
      break;
    default:
      print_message(message, status.path.c_str());
      break;
  }
  if (status.error != 0) print_reason(message, status.error);
}

void print_damage_skipped(const Status& status) {
  print_entry_fault(status);
  print_message(MSG_ENTRY_DAMAGED, status.entry);
}

}  // namespace qymorvint
