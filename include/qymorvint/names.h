// Name maps: text files, shared among users of an archive, that give its
// nameless entries real paths inside the output folder. One entry a line:
//
//   <number> TAB <path> [TAB <SHA-256 of the entry's bytes, 64 hex digits>]
//
// Lines that begin with '#' are comments; blank lines are skipped; CR LF
// ends a line as LF does; a UTF-8 byte order mark at the start is skipped.
// A map is checked whole before anything is written: every path must be a
// relative path made of names that both Linux and Windows can hold, and no
// two lines may end up in one file or a file in place of a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qymorvint/status.h"

namespace qymorvint {

struct NameMapLine {
  uint32_t number = 0;  // the entry's number, from 1
  std::string path;     // folders separated by '/', checked
  bool has_sha256 = false;
  unsigned char sha256[32] = {};  // SHA-256
  size_t line = 0;  // where it is in the map, from 1
};

struct NameMap {
  std::vector<NameMapLine> lines;  // in number order
};

// Why a map is refused. New reasons go at the end: callers translate them.
enum NameMapReason {
  NAME_MAP_MALFORMED,         // not number TAB path [TAB sha256]
  NAME_MAP_NUMBER_RANGE,      // the number is not 1 to 4294967295
  NAME_MAP_BAD_SHA256,        // the third field is not 64 hex digits
  NAME_MAP_NOT_UTF8,          // the path is not valid UTF-8
  NAME_MAP_CONTROL,           // the path holds a control character
  NAME_MAP_BACKSLASH,         // the path holds a '\'
  NAME_MAP_DRIVE,             // the path begins with a drive ("C:")
  NAME_MAP_COLON,             // the path holds a ':'
  NAME_MAP_ABSOLUTE,          // the path begins with '/'
  NAME_MAP_EMPTY_COMPONENT,   // "a//b" or a trailing '/'
  NAME_MAP_DOT_COMPONENT,     // a component "." or ".."
  NAME_MAP_RESERVED,          // a component Windows keeps for a device
  NAME_MAP_TRAILING_DOT,      // a component ending in '.' or ' '
  NAME_MAP_ENTRY_NAME,        // the path is the name an entry is written to
  NAME_MAP_DUPLICATE_NUMBER,  // the number is on an earlier line too
  NAME_MAP_DUPLICATE_PATH,    // the path, in any case, is on an earlier line
  NAME_MAP_FOLDER_CONFLICT,   // the path is a folder of another, or has one
                              // of them as a folder
};

struct NameMapError {
  size_t line = 0;        // the line at fault, from 1
  size_t other_line = 0;  // the earlier line it conflicts with, or 0
  NameMapReason reason = NAME_MAP_MALFORMED;
  // The component or path at fault, for the message; empty where the bytes
  // may not be printable (NAME_MAP_MALFORMED, NAME_MAP_NOT_UTF8,
  // NAME_MAP_CONTROL).
  std::string text;
};

// Parses and checks a whole map. stem is the stem of the archive's entry
// files (entry_name.h): a path whose first component extraction would
// write as an entry's file is refused. False, with *error set to the first
// line at fault, when the map is refused; *map is then left empty.
bool parse_name_map(const std::string& bytes, const std::string& stem,
                    NameMap* map, NameMapError* error);

// Reads the file at path and parses it: CAUSE_OPEN or CAUSE_READ when it
// cannot be read, CAUSE_NAME_MAP (path) with *error set when it is
// refused.
Status read_name_map(const std::string& path, const std::string& stem,
                     NameMap* map, NameMapError* error);

// Writes format_name_map(lines) to the file at path: to a temporary file
// beside it, put in its place when whole (CAUSE_WRITE).
Status write_name_map(const std::string& path,
                      const std::vector<NameMapLine>& lines);

// The line that names the entry, or null.
const NameMapLine* find_name(const NameMap& map, uint32_t number);

// How many lines name entries past entry_count: names that did not fit
// the archive.
size_t names_beyond(const NameMap& map, uint32_t entry_count);

// A map as --write-names writes it: a comment line, then one line for each
// of lines in number order, its SHA-256 in lowercase hex where it has one.
// parse_name_map reads it back as it was.
std::string format_name_map(const std::vector<NameMapLine>& lines);

}  // namespace qymorvint
