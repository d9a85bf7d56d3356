#include "cli/command_line.h"

#include <cstring>
#include <iterator>

#include "messages.h"
#include "platform/platform.h"

namespace {

struct OptionSpec {
  char short_name;        // 0: long only
  const char* long_name;  // nullptr: short only
  bool takes_argument;
  int id;
};

struct ParsedOption {
  int id;
  std::string argument;
  std::string spelling;  // as given, for messages
};

// What the arguments are parsed against, and for whom.
struct OptionTable {
  const char* program;
  int usage;  // the usage line printed after an error
  const OptionSpec* specs;
  size_t count;
};

bool usage_error(const OptionTable& table, int message,
                 const std::string& spelling) {
  print_message(message, table.program, spelling.c_str());
  print_message(table.usage);
  return false;
}

// "--name" or "--name=value", the name shortened while unambiguous.
bool parse_long(const OptionTable& table, const std::vector<std::string>& args,
                size_t* i, std::vector<ParsedOption>* options) {
  const std::string& arg = args[*i];
  size_t equals = arg.find('=');
  std::string name = arg.substr(
      2, equals == std::string::npos ? std::string::npos : equals - 2);
  const OptionSpec* match = nullptr;
  int matches = 0;
  for (size_t k = 0; k < table.count; ++k) {
    const char* long_name = table.specs[k].long_name;
    if (!long_name || std::strncmp(long_name, name.c_str(), name.size()))
      continue;
    if (long_name == name) {  // an exact name wins over prefixes
      match = &table.specs[k];
      matches = 1;
      break;
    }
    match = &table.specs[k];
    ++matches;
  }
  if (matches != 1 || (equals != std::string::npos && !match->takes_argument))
    return usage_error(table, MSG_UNKNOWN_OPTION, arg);
  ParsedOption option{match->id, "", "--" + std::string(match->long_name)};
  if (match->takes_argument) {
    if (equals != std::string::npos) {
      option.argument = arg.substr(equals + 1);
    } else if (*i + 1 < args.size()) {
      option.argument = args[++*i];
    }
    if (option.argument.empty())  // none, or "--name=" naming nothing
      return usage_error(table, MSG_MISSING_ARGUMENT, option.spelling);
  }
  options->push_back(option);
  return true;
}

// "-abc": flags grouped; an option that takes an argument takes the rest of
// the group ("-oDIR") or the next argument.
bool parse_short(const OptionTable& table, const std::vector<std::string>& args,
                 size_t* i, std::vector<ParsedOption>* options) {
  const std::string& arg = args[*i];
  for (size_t j = 1; j < arg.size(); ++j) {
    const OptionSpec* match = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
      if (table.specs[k].short_name == arg[j]) match = &table.specs[k];
    }
    std::string spelling = std::string("-") + arg[j];
    if (!match) return usage_error(table, MSG_UNKNOWN_OPTION, spelling);
    ParsedOption option{match->id, "", spelling};
    if (match->takes_argument) {
      if (j + 1 < arg.size()) {
        option.argument = arg.substr(j + 1);
      } else if (*i + 1 < args.size()) {
        option.argument = args[++*i];
      }
      if (option.argument.empty())
        return usage_error(table, MSG_MISSING_ARGUMENT, spelling);
      options->push_back(option);
      return true;
    }
    options->push_back(option);
  }
  return true;
}

// Sorts args into options and operands; false with the usage error printed.
bool parse_arguments(const OptionTable& table,
                     const std::vector<std::string>& args,
                     std::vector<ParsedOption>* options,
                     std::vector<std::string>* operands) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands->push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg[1] == '-') {
      if (!parse_long(table, args, &i, options)) return false;
    } else if (!parse_short(table, args, &i, options)) {
      return false;
    }
  }
  return true;
}

enum ExtractOptionId { LIST, TEST, OUTPUT, QUIET, KEEP_GOING, HELP, VERSION };

const OptionSpec EXTRACT_OPTIONS[] = {
    {'l', "list", false, LIST},
    {'t', "test", false, TEST},
    {'o', "output", true, OUTPUT},
    {'q', "quiet", false, QUIET},
    {'k', "keep-going", false, KEEP_GOING},
    {0, "help", false, HELP},
    {0, "version", false, VERSION},
};

// The packer's -0 ... -9 are ids 0 to 9.
enum PackOptionId { BASE = 10, LEVEL, PACK_HELP, PACK_VERSION };

const OptionSpec PACK_OPTIONS[] = {
    {'b', "base", true, BASE},     {0, "level", true, LEVEL},
    {0, "help", false, PACK_HELP}, {0, "version", false, PACK_VERSION},
    {'0', nullptr, false, 0},      {'1', nullptr, false, 1},
    {'2', nullptr, false, 2},      {'3', nullptr, false, 3},
    {'4', nullptr, false, 4},      {'5', nullptr, false, 5},
    {'6', nullptr, false, 6},      {'7', nullptr, false, 7},
    {'8', nullptr, false, 8},      {'9', nullptr, false, 9},
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim_answer(const std::string& line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && is_blank(line[begin])) ++begin;
  while (end > begin && is_blank(line[end - 1])) --end;
  if (end - begin >= 2 && line[begin] == '"' && line[end - 1] == '"') {
    ++begin;
    --end;
  }
  return line.substr(begin, end - begin);
}

}  // namespace

ExtractCommand parse_extract_command(const std::vector<std::string>& args) {
  ExtractCommand command;
  const OptionTable table = {"qyMorvint", MSG_EXTRACT_USAGE, EXTRACT_OPTIONS,
                             std::size(EXTRACT_OPTIONS)};
  std::vector<ParsedOption> options;
  if (!parse_arguments(table, args, &options, &command.archives)) {
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  bool list = false, test = false;
  for (const ParsedOption& option : options) {
    switch (option.id) {
      case LIST:
        list = true;
        break;
      case TEST:
        test = true;
        break;
      case OUTPUT:
        command.options.output_directory = option.argument;
        break;
      case QUIET:
        command.options.quiet = true;
        break;
      case KEEP_GOING:
        command.options.keep_going = true;
        break;
      case HELP:
      case VERSION:
        if (command.action == ACTION_RUN)
          command.action = option.id == HELP ? ACTION_HELP : ACTION_VERSION;
        break;
    }
  }
  // Listing decompresses every entry, so it tests them too.
  command.options.mode = list ? MODE_LIST : test ? MODE_TEST : MODE_EXTRACT;
  return command;
}

PackCommand parse_pack_command(const std::vector<std::string>& args) {
  PackCommand command;
  const OptionTable table = {"qyMorvint-pack", MSG_PACK_USAGE, PACK_OPTIONS,
                             std::size(PACK_OPTIONS)};
  std::vector<ParsedOption> options;
  std::vector<std::string> operands;
  if (!parse_arguments(table, args, &options, &operands)) {
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  for (const ParsedOption& option : options) {
    if (option.id <= 9) {
      command.options.level = option.id;
    } else if (option.id == LEVEL) {
      const std::string& level = option.argument;
      if (level.size() != 1 || level[0] < '0' || level[0] > '9') {
        usage_error(table, MSG_BAD_LEVEL, level);
        command.action = ACTION_USAGE_ERROR;
        return command;
      }
      command.options.level = level[0] - '0';
    } else if (option.id == BASE) {
      command.options.base = option.argument;
    } else if (command.action == ACTION_RUN) {
      command.action = option.id == PACK_HELP ? ACTION_HELP : ACTION_VERSION;
    }
  }
  if (command.action == ACTION_RUN && operands.size() < 2) {
    print_message(MSG_PACK_USAGE);
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  if (!operands.empty()) {
    command.output = operands[0];
    command.inputs.assign(operands.begin() + 1, operands.end());
  }
  return command;
}

bool read_answer(FILE* input, std::string* answer) {
  std::string line;
  while (read_input_line(input, &line)) {
    *answer = trim_answer(line);
    if (!answer->empty()) return true;
  }
  return false;
}
