// The command lines of both programs, in GNU style: short options that can
// be grouped (-lq), long ones that may be shortened while unambiguous
// (--li), an option's argument as "-o DIR", "-oDIR", "--output DIR" or
// "--output=DIR", options anywhere before "--", which ends them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "pack/packer.h"

namespace qymorvint {

enum CommandAction {
  ACTION_RUN,
  ACTION_HELP,
  ACTION_VERSION,
  ACTION_USAGE_ERROR  // printed already; the exit status is 2
};

struct ExtractCommand {
  CommandAction action = ACTION_RUN;
  ExtractOptions options;
  Selection selection;  // from -i and -x
  bool use_index = true;  // false: --no-index
  std::vector<std::string> archives;
};

// The extractor's arguments, after the program's name; version_control is
// VERSION_CONTROL's value (nullptr when unset), for --backup.
ExtractCommand parse_extract_command(const std::vector<std::string>& args,
                                     const char* version_control = nullptr);

struct PackCommand {
  CommandAction action = ACTION_RUN;
  PackOptions options;
  bool use_index = true;  // false: --no-index
  std::string output;
  std::vector<std::string> inputs;
};

// The packer's arguments, after the program's name.
PackCommand parse_pack_command(const std::vector<std::string>& args);

// Reads the prompt's answer: the first line that is not blank, with leading
// and trailing blanks and one pair of enclosing double quotes removed.
// False when input ends before such a line.
bool read_answer(FILE* input, std::string* answer);

}  // namespace qymorvint
