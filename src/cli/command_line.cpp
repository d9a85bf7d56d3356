/*
 * Turns each program's argument vector into a command. parse_arguments walks the arguments once:
 * plain words become operands, and each option goes to parse_long or parse_short, which match it
 * against an OptionSpec table and collect ParsedOption records. parse_extract_command maps those
 * ids onto ExtractOptions and keeps each option's spelling. With those spellings it refuses
 * conflicting pairs, --json without a listing mode, a bad backup word and a diff without two
 * archives, before it picks the mode. parse_pack_command does the same for the packer. Every
 * refusal prints its message and the usage line, then returns ACTION_USAGE_ERROR.
 */
#include "cli/command_line.h"

#include <cstring>
#include <iterator>

#include "messages.h"
#include "platform/platform.h"

namespace qymorvint {

namespace {

// An optional argument is only ever given as "--name=value", so that
// "--name value" leaves value an operand.
enum Argument { NO_ARGUMENT, REQUIRED_ARGUMENT, OPTIONAL_ARGUMENT };

// For the extractor, id indexes the given array of spellings; for the packer, ids 0 to 9 are the
// compression levels themselves.
struct OptionSpec {
  char short_name;        // 0: long only
  const char* long_name;  // nullptr: short only
  Argument argument;
  int id;
};

struct ParsedOption {
  int id;
  std::string argument;
  // A long option's spelling is always its full table name, so "--li" is reported as "--list".
  std::string spelling;  // as given, for messages
};

// What the arguments are parsed against, and for whom.
struct OptionTable {
  const char* program;
  int usage;  // the usage line printed after an error
  const OptionSpec* specs;
  size_t count;
};

// Always returns false, so that a parser can return its result directly.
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
  // The name lies between "--" and any '=': "--output=DIR" has '=' at 8, so it takes the 6
  // characters "output".
  std::string name = arg.substr(
      2, equals == std::string::npos ? std::string::npos : equals - 2);
  const OptionSpec* match = nullptr;
  int matches = 0;
  for (size_t k = 0; k < table.count; ++k) {
    const char* long_name = table.specs[k].long_name;
    // strncmp over name.size() accepts any long name that starts with the given text. An empty
    // name, as in "--=x", starts every long name, so it is ambiguous and refused.
    if (!long_name || std::strncmp(long_name, name.c_str(), name.size()))
      continue;
    // In the extractor's table "--n" matches no-clobber, no-index and names, which makes matches 3
    // and refuses it, while "--names" stops at its own entry.
    if (long_name == name) {  // an exact name wins over prefixes
      match = &table.specs[k];
      matches = 1;
      break;
    }
    match = &table.specs[k];
    ++matches;
  }
  // Refuses no match, an ambiguous prefix, and a value given with '=' to an option that takes
  // none.
  if (matches != 1 ||
      (equals != std::string::npos && match->argument == NO_ARGUMENT))
    return usage_error(table, MSG_UNKNOWN_OPTION, arg);
  ParsedOption option{match->id, "", "--" + std::string(match->long_name)};
  // An optional argument is taken only after '=', so the next word stays an operand.
  if (match->argument == OPTIONAL_ARGUMENT) {
    if (equals != std::string::npos) option.argument = arg.substr(equals + 1);
  } else if (match->argument == REQUIRED_ARGUMENT) {
    if (equals != std::string::npos) {
      option.argument = arg.substr(equals + 1);
    } else if (*i + 1 < args.size()) {
      // The next word is taken whatever it looks like, so "--output --quiet" names a directory
      // "--quiet".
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
  // Each character after '-' is a separate option, so "-lq" yields LIST, then QUIET.
  for (size_t j = 1; j < arg.size(); ++j) {
    const OptionSpec* match = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
      if (table.specs[k].short_name == arg[j]) match = &table.specs[k];
    }
    std::string spelling = std::string("-") + arg[j];
    if (!match) return usage_error(table, MSG_UNKNOWN_OPTION, spelling);
    ParsedOption option{match->id, "", spelling};
    if (match->argument == REQUIRED_ARGUMENT) {
      // "-qoDIR" sets q, then gives o the argument "DIR". The return below ends the group, since
      // the rest of it has been consumed.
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
    // A lone "-" and any word not starting with '-' are operands. Once "--" is seen, everything
    // after it is an operand too.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands->push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg[1] == '-') {
      // i is passed by pointer: when an option consumes the next word, the loop's ++i steps past
      // it.
      if (!parse_long(table, args, &i, options)) return false;
    } else if (!parse_short(table, args, &i, options)) {
      return false;
    }
  }
  return true;
}

// These values index the given array, which is sized VERSION + 1, so VERSION must stay last.
enum ExtractOptionId {
  LIST,
  TEST,
  OUTPUT,
  QUIET,
  KEEP_GOING,
  INCLUDE,
  EXCLUDE,
  STDOUT,
  NO_CLOBBER,
  BACKUP,
  JSON,
  SHA256,
  NO_INDEX,
  NAMES,
  WRITE_NAMES,
  DIFF,
  HELP,
  VERSION
};

// LIST, TEST, STDOUT, SHA256 and DIFF set nothing in the switch: the mode is read later from their
// recorded spellings.
const OptionSpec EXTRACT_OPTIONS[] = {
    {'l', "list", NO_ARGUMENT, LIST},
    {'t', "test", NO_ARGUMENT, TEST},
    {'o', "output", REQUIRED_ARGUMENT, OUTPUT},
    {'q', "quiet", NO_ARGUMENT, QUIET},
    {'k', "keep-going", NO_ARGUMENT, KEEP_GOING},
    {'i', "include", REQUIRED_ARGUMENT, INCLUDE},
    {'x', "exclude", REQUIRED_ARGUMENT, EXCLUDE},
    {'c', "stdout", NO_ARGUMENT, STDOUT},
    {'n', "no-clobber", NO_ARGUMENT, NO_CLOBBER},
    {0, "backup", OPTIONAL_ARGUMENT, BACKUP},
    {0, "json", NO_ARGUMENT, JSON},
    {0, "sha256", NO_ARGUMENT, SHA256},
    {0, "no-index", NO_ARGUMENT, NO_INDEX},
    {0, "names", REQUIRED_ARGUMENT, NAMES},
    {0, "write-names", REQUIRED_ARGUMENT, WRITE_NAMES},
    {0, "diff", NO_ARGUMENT, DIFF},
    {0, "help", NO_ARGUMENT, HELP},
    {0, "version", NO_ARGUMENT, VERSION},
};

// The packer's -0 ... -9 are ids 0 to 9.
enum PackOptionId {
  // Starting at 10 keeps these ids apart from the digit options' levels 0 to 9.
  BASE = 10,
  LEVEL,
  PACK_NO_INDEX,
  PACK_NAMES,
  PACK_HELP,
  PACK_VERSION
};

const OptionSpec PACK_OPTIONS[] = {
    {'b', "base", REQUIRED_ARGUMENT, BASE},
    {0, "level", REQUIRED_ARGUMENT, LEVEL},
    {0, "no-index", NO_ARGUMENT, PACK_NO_INDEX},
    {0, "names", REQUIRED_ARGUMENT, PACK_NAMES},
    {0, "help", NO_ARGUMENT, PACK_HELP},
    {0, "version", NO_ARGUMENT, PACK_VERSION},
    {'0', nullptr, NO_ARGUMENT, 0},
    {'1', nullptr, NO_ARGUMENT, 1},
    {'2', nullptr, NO_ARGUMENT, 2},
    {'3', nullptr, NO_ARGUMENT, 3},
    {'4', nullptr, NO_ARGUMENT, 4},
    {'5', nullptr, NO_ARGUMENT, 5},
    {'6', nullptr, NO_ARGUMENT, 6},
    {'7', nullptr, NO_ARGUMENT, 7},
    {'8', nullptr, NO_ARGUMENT, 8},
    {'9', nullptr, NO_ARGUMENT, 9},
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '  "a b.pac" \n' becomes 'a b.pac'. Only one enclosing pair is removed, and a lone '"' is kept
// because it needs at least two characters.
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

namespace {

// Options that cannot go together, and the first of each pair that was
// given decides nothing: both are named in the usage error.
const int CONFLICTS[][2] = {
    {STDOUT, LIST},       {STDOUT, TEST},   {STDOUT, OUTPUT},
    {STDOUT, NO_CLOBBER}, {STDOUT, BACKUP}, {NO_CLOBBER, BACKUP},
    {SHA256, LIST},       {SHA256, TEST},   {SHA256, STDOUT},
    {SHA256, NO_CLOBBER}, {SHA256, BACKUP}, {SHA256, JSON},
    {DIFF, LIST},         {DIFF, TEST},     {DIFF, STDOUT},
    {DIFF, SHA256},       {DIFF, OUTPUT},   {DIFF, NO_CLOBBER},
    {DIFF, BACKUP},       {DIFF, INCLUDE},  {DIFF, EXCLUDE},
    {DIFF, KEEP_GOING},   {WRITE_NAMES, STDOUT},
};

}  // namespace

ExtractCommand parse_extract_command(const std::vector<std::string>& args,
                                     const char* version_control) {
  ExtractCommand command;
  const OptionTable table = {"qyMorvint", MSG_EXTRACT_USAGE, EXTRACT_OPTIONS,
                             std::size(EXTRACT_OPTIONS)};
  std::vector<ParsedOption> options;
  if (!parse_arguments(table, args, &options, &command.archives)) {
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  ExtractOptions& chosen = command.options;
  // A spelling always starts with '-', so an empty entry means the option was not given. A
  // repeated option keeps the last spelling.
  std::string given[VERSION + 1];  // each option's spelling, once given
  // backup_word points into backup_argument and is reset on every --backup, so the last --backup's
  // word is used.
  const char* backup_word = nullptr;
  std::string backup_argument;
  for (const ParsedOption& option : options) {
    given[option.id] = option.spelling;
    std::string bad_item;
    switch (option.id) {
      case OUTPUT:
        chosen.output_directory = option.argument;
        break;
      case QUIET:
        chosen.quiet = true;
        break;
      case KEEP_GOING:
        chosen.keep_going = true;
        break;
      case INCLUDE:
      case EXCLUDE:
        if (!add_selection_list(&command.selection, option.id == INCLUDE,
                                option.argument, &bad_item)) {
          usage_error(table, MSG_BAD_LIST, bad_item);
          command.action = ACTION_USAGE_ERROR;
          return command;
        }
        break;
      case NO_CLOBBER:
        // NO_CLOBBER and BACKUP both set overwrite. The later one would win, but the conflict
        // check refuses the pair anyway.
        chosen.overwrite = OVERWRITE_NEVER;
        break;
      case BACKUP:
        chosen.overwrite = OVERWRITE_BACKUP;
        backup_argument = option.argument;
        backup_word = backup_argument.c_str();
        break;
      case JSON:
        chosen.json = true;
        break;
      case NO_INDEX:
        command.use_index = false;
        break;
      case NAMES:
        chosen.names_file = option.argument;
        break;
      case WRITE_NAMES:
        chosen.write_names_file = option.argument;
        break;
      case HELP:
      case VERSION:
        // Only the first of --help and --version counts. The return below skips every later check,
        // so help is shown even when the options conflict.
        if (command.action == ACTION_RUN)
          command.action = option.id == HELP ? ACTION_HELP : ACTION_VERSION;
        break;
    }
  }
  if (command.action != ACTION_RUN) return command;
  // Pairs are checked in table order, and only the first pair whose options were both given is
  // reported.
  for (const auto& pair : CONFLICTS) {
    if (given[pair[0]].empty() || given[pair[1]].empty()) continue;
    print_message(MSG_CONFLICTING_OPTIONS, table.program,
                  given[pair[0]].c_str(), given[pair[1]].c_str());
    print_message(table.usage);
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  bool list = !given[LIST].empty(), test = !given[TEST].empty();
  bool diff = !given[DIFF].empty();
  if (chosen.json && !list && !test && !diff) {
    print_message(MSG_JSON_NEEDS_LIST, table.program);
    print_message(table.usage);
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  if (chosen.overwrite == OVERWRITE_BACKUP) {
    bool from_environment = false;
    // "--backup" alone leaves the choice to VERSION_CONTROL.
    const char* word = backup_argument.empty() ? nullptr : backup_word;
    if (choose_backup_control(word, version_control, &chosen.backup,
                              &from_environment) != CONTROL_WORD_OK) {
      // When the word came from the environment, the message names VERSION_CONTROL and its value
      // rather than the empty --backup argument.
      std::string bad = from_environment
                            ? "VERSION_CONTROL=" + std::string(version_control)
                            : backup_argument;
      usage_error(table, MSG_BAD_BACKUP, bad);
      command.action = ACTION_USAGE_ERROR;
      return command;
    }
  }
  // Listing decompresses every entry, so it tests them too.
  if (diff && command.archives.size() != 2) {
    print_message(MSG_DIFF_OPERANDS, table.program);
    print_message(table.usage);
    command.action = ACTION_USAGE_ERROR;
    return command;
  }
  // Earlier modes win. List and test do not conflict, so "-lt" gives MODE_LIST.
  chosen.mode = diff                     ? MODE_DIFF
                : list                   ? MODE_LIST
                : test                   ? MODE_TEST
                : !given[STDOUT].empty() ? MODE_STDOUT
                : !given[SHA256].empty() ? MODE_SHA256
                                         : MODE_EXTRACT;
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
    // The last level given wins, so "-09" sets level 9 and "-5 --level=2" sets 2.
    if (option.id <= 9) {
      command.options.level = option.id;
    } else if (option.id == LEVEL) {
      const std::string& level = option.argument;
      // Only a single digit is a level: "10" and "" are both refused.
      if (level.size() != 1 || level[0] < '0' || level[0] > '9') {
        usage_error(table, MSG_BAD_LEVEL, level);
        command.action = ACTION_USAGE_ERROR;
        return command;
      }
      command.options.level = level[0] - '0';
    } else if (option.id == BASE) {
      command.options.base = option.argument;
    } else if (option.id == PACK_NO_INDEX) {
      command.use_index = false;
    } else if (option.id == PACK_NAMES) {
      command.options.names_file = option.argument;
    } else if (command.action == ACTION_RUN) {
      command.action = option.id == PACK_HELP ? ACTION_HELP : ACTION_VERSION;
    }
  }
  // Help and version need no operands, so the count is checked only for a run, and only the usage
  // is printed.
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
  // Lines that trim to nothing are skipped, including a line holding only '""'.
  while (read_input_line(input, &line)) {
    *answer = trim_answer(line);
    if (!answer->empty()) return true;
  }
  return false;
}

}  // namespace qymorvint
