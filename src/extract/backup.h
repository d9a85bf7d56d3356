// Keeping the file that an entry replaces, with --backup[=CONTROL], under
// the names and by the rules GNU cp uses, so that the habits and scripts of
// its users carry over.
#pragma once

#include <string>
#include <vector>

namespace qymorvint {

enum BackupControl {
  BACKUP_NONE,      // none, off
  BACKUP_SIMPLE,    // simple, never: NAME~
  BACKUP_EXISTING,  // existing, nil: numbered where such backups exist
  BACKUP_NUMBERED,  // numbered, t: NAME.~N~
};

enum ControlWordResult {
  CONTROL_WORD_OK,
  CONTROL_WORD_INVALID,
  CONTROL_WORD_AMBIGUOUS,  // an abbreviation of words that differ
};

// Reads a CONTROL word: none, off, simple, never, existing, nil, numbered
// or t, or an abbreviation that leaves no doubt ("nu", "s"; not "n").
ControlWordResult parse_backup_control(const std::string& word,
                                       BackupControl* control);

// The control for --backup. argument is its word, nullptr when it came
// without one; then, as with an empty word, VERSION_CONTROL's value
// decides (version_control, nullptr when unset), and existing when that is
// unset or empty. A bad word, from either, is reported with
// *from_environment telling which it came from.
ControlWordResult choose_backup_control(const char* argument,
                                        const char* version_control,
                                        BackupControl* control,
                                        bool* from_environment);

// The suffix of simple backups: SIMPLE_BACKUP_SUFFIX's value (nullptr when
// unset) when it is not empty and holds no separator, which would put the
// backup in another folder; else "~".
std::string simple_backup_suffix(const char* environment_value);

// The name under which the file name is kept before it is replaced, in the
// same folder, whose names are existing_names; "" for BACKUP_NONE. A
// numbered backup takes one past the highest N of the NAME.~N~ there (N
// without leading zeros, of any length), and existing makes one only when
// there is such a name. Names compare byte for byte.
std::string backup_name(BackupControl control, const std::string& name,
                        const std::vector<std::string>& existing_names,
                        const std::string& simple_suffix = "~");

}  // namespace qymorvint
