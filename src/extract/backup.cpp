/*
 * Picks the name under which a file about to be replaced is kept. The CONTROL word comes from the
 * --backup argument or else VERSION_CONTROL, and is matched against a fixed table that allows
 * abbreviations. The simple suffix comes from SIMPLE_BACKUP_SUFFIX. For numbered backups,
 * backup_name scans the folder's names for NAME.~N~ and adds one to the highest N, keeping N as
 * decimal text so any length compares and increments without overflow.
 */
#include "extract/backup.h"

#include "platform/platform.h"

namespace qymorvint {

namespace {

struct ControlWord {
  const char* word;
  BackupControl control;
};

// Each control has two words, so a prefix of both words of one pair is not ambiguous.
const ControlWord CONTROL_WORDS[] = {
    {"none", BACKUP_NONE},         {"off", BACKUP_NONE},
    {"simple", BACKUP_SIMPLE},     {"never", BACKUP_SIMPLE},
    {"existing", BACKUP_EXISTING}, {"nil", BACKUP_EXISTING},
    {"numbered", BACKUP_NUMBERED}, {"t", BACKUP_NUMBERED},
};

// The N of name when it is base.~N~, N decimal without a leading zero;
// empty otherwise.
std::string backup_number(const std::string& name, const std::string& base) {
  // start is where N begins, after base and ".~". The size check demands at least one digit plus
  // the closing "~": for base "f" and name "f.~12~", start is 3 and N is "12".
  size_t start = base.size() + 2;
  if (name.size() < start + 2 || name.compare(0, base.size(), base) != 0 ||
      name.compare(base.size(), 2, ".~") != 0 || name.back() != '~') {
    return std::string();
  }
  std::string number = name.substr(start, name.size() - 1 - start);
  // With no leading zero, each N has one spelling, so number_less can order by length first.
  if (number[0] == '0') return std::string();
  for (char c : number) {
    if (c < '0' || c > '9') return std::string();
  }
  return number;
}

// Compares decimal numbers without leading zeros, of any length.
bool number_less(const std::string& a, const std::string& b) {
  // The empty string is less than any number, so backup_name can start its highest N empty.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string plus_one(std::string number) {
  size_t i = number.size();
  while (i > 0 && number[i - 1] == '9') number[--i] = '0';
  if (i == 0) return "1" + number;
  ++number[i - 1];
  return number;
}

}  // namespace

ControlWordResult parse_backup_control(const std::string& word,
                                       BackupControl* control) {
  const ControlWord* found = nullptr;
  bool ambiguous = false;
  for (const ControlWord& candidate : CONTROL_WORDS) {
    std::string full = candidate.word;
    // An exact word wins even when it also begins longer words.
    if (full == word) {
      *control = candidate.control;
      return CONTROL_WORD_OK;
    }
    if (full.compare(0, word.size(), word) != 0) continue;
    // Abbreviating synonyms is no doubt.
    if (found && found->control != candidate.control) ambiguous = true;
    found = &candidate;
  }
  // An empty word begins every entry, so it comes back ambiguous. "n" matches none, never, nil and
  // numbered.
  if (!found) return CONTROL_WORD_INVALID;
  if (ambiguous) return CONTROL_WORD_AMBIGUOUS;
  *control = found->control;
  return CONTROL_WORD_OK;
}

ControlWordResult choose_backup_control(const char* argument,
                                        const char* version_control,
                                        BackupControl* control,
                                        bool* from_environment) {
  *from_environment = false;
  if (argument && *argument) return parse_backup_control(argument, control);
  if (!version_control || !*version_control) {
    *control = BACKUP_EXISTING;
    return CONTROL_WORD_OK;
  }
  *from_environment = true;
  return parse_backup_control(version_control, control);
}

std::string simple_backup_suffix(const char* environment_value) {
  if (!environment_value || !*environment_value) return "~";
  std::string suffix = environment_value;
  if (suffix.find('/') != std::string::npos ||
      suffix.find(PATH_SEPARATOR) != std::string::npos) {
    return "~";
  }
  return suffix;
}

std::string backup_name(BackupControl control, const std::string& name,
                        const std::vector<std::string>& existing_names,
                        const std::string& simple_suffix) {
  if (control == BACKUP_NONE) return std::string();
  if (control == BACKUP_SIMPLE) return name + simple_suffix;
  std::string highest;
  for (const std::string& existing : existing_names) {
    std::string number = backup_number(existing, name);
    if (!number.empty() && number_less(highest, number)) highest = number;
  }
  if (highest.empty() && control == BACKUP_EXISTING)
    return name + simple_suffix;
  // With no numbered backup found, numbering starts at "1". After f.~9~ and f.~10~, the name is
  // f.~11~.
  return name + ".~" + plus_one(highest.empty() ? "0" : highest) + "~";
}

}  // namespace qymorvint
