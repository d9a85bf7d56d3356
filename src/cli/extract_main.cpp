// qyMorvint [OPTION]... [ARCHIVE]...: extracts, lists or tests every entry
// of PAC version 3 archives. With no archive it asks for one.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/command_line.h"
#include "extract/extractor.h"
#include "messages.h"
#include "platform/platform.h"
#include "report.h"

int main(int argc, char** argv) {
  prepare_process();
  ExtractCommand command = parse_extract_command(program_arguments(argc, argv));
  switch (command.action) {
    case ACTION_RUN:
      break;
    case ACTION_HELP:
      print_message(MSG_EXTRACT_HELP);
      return 0;
    case ACTION_VERSION:
      print_message(MSG_VERSION, "qyMorvint", QYMORVINT_VERSION);
      return 0;
    case ACTION_USAGE_ERROR:
      return 2;
  }
  set_quiet(command.options.quiet);

  bool from_prompt = command.archives.empty();
  if (from_prompt) {
    print_message(MSG_PROMPT);
    std::fflush(stdout);
    std::string path;
    if (!read_answer(stdin, &path)) {
      print_message(MSG_NO_ANSWER);
      return 1;
    }
    command.archives.push_back(path);
  }
  int status = 0;
  bool open_failed = false;
  for (const std::string& archive : command.archives) {
    // The main thread's edge: the other threads are joined inside, and
    // what the standard library throws here (memory running out) ends the
    // run with its failure line.
    ArchiveOutcome outcome;
    try {
      outcome = extract_archive(archive, command.options);
    } catch (const std::exception&) {
      clear_progress();
      print_failure(no_memory_failure());
      outcome.status = 1;
      status |= outcome.status;
      break;
    }
    status |= outcome.status;
    open_failed |= outcome.open_failed;
  }
  // One wait at most: after an archive that did not open, for a user at a
  // terminal (the prompt's user is watching already), and after any
  // failure when the console window would close with the program.
  if ((open_failed && !from_prompt && is_terminal(stdin)) ||
      (status != 0 && console_closes_with_program())) {
    wait_for_enter();
  }
  return status;
}
