// qyMorvint-pack [OPTION]... OUTPUT.pac FILE...: packs files, or the entry
// files of one directory the extractor made, into a PAC version 3 archive.
#include <exception>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "messages.h"
#include "pack/packer.h"
#include "platform/platform.h"
#include "report.h"

using namespace qymorvint;

int main(int argc, char** argv) {
  prepare_process();
  choose_language();
  PackCommand command = parse_pack_command(program_arguments(argc, argv));
  switch (command.action) {
    case ACTION_RUN:
      break;
    case ACTION_HELP:
      print_message(MSG_PACK_HELP);
      return 0;
    case ACTION_VERSION:
      print_message(MSG_VERSION, "qyMorvint-pack", QYMORVINT_VERSION);
      return 0;
    case ACTION_USAGE_ERROR:
      return 2;
  }
  std::vector<std::string> inputs = command.inputs;
  if (inputs.size() == 1 && is_directory(inputs[0])) {
    std::string directory = inputs[0];
    inputs.clear();
    NameMap names;
    if (!command.options.names_file.empty()) {
      NameMapError error;
      Status read = read_name_map(command.options.names_file,
                                  folder_stem(directory), &names, &error);
      if (read.cause == CAUSE_NAME_MAP) {
        print_name_map_refusal(command.options.names_file, error);
        return 1;
      }
      if (!read.ok()) {
        print_failure(read);
        return 1;
      }
    }
    Status collected = collect_entry_files(
        directory, &inputs,
        command.options.names_file.empty() ? nullptr : &names);
    if (!collected.ok()) {
      print_failure(collected);
      return 1;
    }
  }
  if (command.use_index)
    command.options.index_directory = user_cache_directory();
  PackResult result;
  Status packed;
  // The main thread's edge: the compressing threads are joined inside, and
  // what the standard library throws here (memory running out) ends the
  // run with its failure line; the archive's temporary file goes with it.
  try {
    packed = pack_archive(
        command.output, inputs, command.options,
        [](const std::string& input) {
          print_message(MSG_ENTRY_WRITTEN, input.c_str());
        },
        &result);
  } catch (const std::exception&) {
    packed = no_memory_failure();
  }
  if (!packed.ok()) {
    print_failure(packed);
    return 1;
  }
  uint32_t count = static_cast<uint32_t>(inputs.size());
  print_message(MSG_PACK_CREATED, command.output.c_str(), count);
  if (!command.options.base.empty())
    print_message(MSG_PACK_KEPT, result.kept, count - result.kept);
  return 0;
}
