// qyMorvint [OPTION]... [ARCHIVE]...: extracts, lists or tests every entry
// of PAC version 3 archives. With no archive it asks for one.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cli/command_line.h"
#include "extract/compare.h"
#include "extract/extractor.h"
#include "qymorvint/names.h"
#include "messages.h"
#include "platform/platform.h"
#include "report.h"

namespace qymorvint {

namespace {

// An archive of the run, or an argument that named none: a folder that
// could not be read or holds no archive, told at its turn.
struct Operand {
  FoundArchive archive;
  Status failed;
};

// The archives an argument names: itself, or every archive under it when it
// is a folder, each with the folders between, which -o mirrors.
void expand_argument(const std::string& argument,
                     std::vector<Operand>* operands) {
  if (!is_directory(argument)) {
    operands->push_back(Operand{FoundArchive{argument, std::string()}, {}});
    return;
  }
  std::vector<FoundArchive> archives;
  Status found = find_archives(argument, &archives);
  if (found.ok() && archives.empty())
    found = failure(CAUSE_NO_ARCHIVES, argument);
  if (!found.ok()) {
    operands->push_back(Operand{FoundArchive{argument, std::string()}, found});
    return;
  }
  for (FoundArchive& archive : archives)
    operands->push_back(Operand{std::move(archive), {}});
}

// Reads the name map and checks it against every archive of the run
// before anything is written: which names are entries' own depends on
// each archive's name. False with the refusal printed.
bool read_names(const std::string& map_path,
                const std::vector<FoundArchive>& archives, NameMap* names) {
  // Without an archive the map is still read, so that a bad one is told.
  std::vector<std::string> stems;
  for (const FoundArchive& archive : archives) {
    std::string name = archive.path.substr(base_name_offset(archive.path));
    stems.push_back(name.size() >= 4 ? name.substr(0, name.size() - 4) : "");
  }
  if (stems.empty()) stems.push_back("");
  for (const std::string& stem : stems) {
    NameMapError error;
    Status read = read_name_map(map_path, stem, names, &error);
    if (read.cause == CAUSE_NAME_MAP) {
      print_name_map_refusal(map_path, error);
      return false;
    }
    if (!read.ok()) {
      print_failure(read);
      return false;
    }
  }
  return true;
}

}  // namespace

}  // namespace qymorvint

using namespace qymorvint;

int main(int argc, char** argv) {
  prepare_process();
  choose_language();
  ExtractCommand command = parse_extract_command(
      program_arguments(argc, argv), std::getenv("VERSION_CONTROL"));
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
  ExtractOptions& options = command.options;
  if (options.mode == MODE_STDOUT && is_terminal(stdout)) {
    print_message(MSG_STDOUT_TERMINAL, "qyMorvint");
    print_message(MSG_EXTRACT_USAGE);
    return 2;
  }
  set_quiet(options.quiet);
  set_data_output(options.mode == MODE_STDOUT || options.mode == MODE_SHA256 ||
                  options.json);
  if (command.use_index) options.index_directory = user_cache_directory();
  if (options.mode == MODE_DIFF)
    return run_diff(command.archives[0], command.archives[1], options);

  bool from_prompt = command.archives.empty();
  if (from_prompt) {
    print_prompt(options.mode == MODE_STDOUT || options.mode == MODE_SHA256 ||
                 options.json);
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
  std::vector<Operand> operands;
  std::vector<FoundArchive> archives;
  for (const std::string& argument : command.archives)
    expand_argument(argument, &operands);
  for (const Operand& operand : operands) {
    if (operand.failed.ok()) archives.push_back(operand.archive);
  }
  if (!options.write_names_file.empty() && archives.size() > 1) {
    print_message(MSG_WRITE_NAMES_ONE, "qyMorvint");
    print_message(MSG_EXTRACT_USAGE);
    return 2;
  }
  NameMap names;
  if (!options.names_file.empty()) {
    if (!read_names(options.names_file, archives, &names)) return 1;
    options.names = &names;
  }
  const std::string output_directory = options.output_directory;
  for (const Operand& operand : operands) {
    const FoundArchive& archive = operand.archive;
    if (!operand.failed.ok()) {
      report_archive_failure(archive.path, options, operand.failed);
      status = 1;
      continue;
    }
    // Archives found in a folder keep their place under -o DIR.
    options.output_directory = output_directory;
    if (!output_directory.empty() && !archive.directory.empty()) {
      options.output_directory += PATH_SEPARATOR + archive.directory;
    }
    // The main thread's edge: the other threads are joined inside, and
    // what the standard library throws here (memory running out) ends
    // the run with its failure line.
    ArchiveOutcome outcome;
    try {
      outcome = extract_archive(archive.path, options, &command.selection);
    } catch (const std::exception&) {
      clear_progress();
      print_failure(no_memory_failure());
      return 1;
    }
    status |= outcome.status;
    open_failed |= outcome.open_failed;
  }
  for (const std::string& item :
       includes_that_chose_nothing(command.selection)) {
    print_message(MSG_NOTHING_CHOSEN, item.c_str());
    status = 1;
  }
  // One wait at most: at the end whenever the console window would close
  // with the program, so that what happened can be read, and after an
  // archive that did not open, for a user at a terminal (the prompt's user
  // is watching already).
  if (console_closes_with_program()) {
    print_message(MSG_PRESS_ENTER);
    wait_for_enter();
  } else if (open_failed && !from_prompt && is_terminal(stdin)) {
    wait_for_enter();
  }
  return status;
}
