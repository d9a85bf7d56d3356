/*
 * Reads, checks and writes a name map: lines of entry number, tab, path and an optional SHA-256.
 * parse_name_map splits the bytes into lines and skips blanks and # comments. parse_line and
 * check_path reject paths that are not plain relative ones or that Windows would refuse or alter,
 * and later checks reject repeated numbers and paths that clash, case folded as Windows compares
 * them. Any bad line empties the map and leaves its line, reason and text in the error. Accepted
 * lines are sorted by number, which find_name's binary search needs.
 */
#include "qymorvint/names.h"

#include <algorithm>
#include <map>

#include "extract/utf8.h"
#include "layout/entry_name.h"
#include "platform/platform.h"

namespace qymorvint {

static_assert(sizeof(NameMapLine::sha256) == SHA256_SIZE);

namespace {

// Skipped only at the very start of the bytes.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr size_t READ_PIECE = 65536;

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return text;
}

// The number field: digits alone (leading zeros allowed), 1 to 4294967295.
bool parse_number(const std::string& field, uint32_t* number,
                  NameMapReason* reason) {
  // abc is malformed, while 0 or 4294967296 is out of range.
  if (field.empty() || field.find_first_not_of("0123456789") != field.npos) {
    *reason = NAME_MAP_MALFORMED;
    return false;
  }
  uint64_t value = 0;
  for (char c : field) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Once past the limit the rest need not be read, and the value cannot overflow.
    if (value > UINT32_MAX) break;
  }
  if (value == 0 || value > UINT32_MAX) {
    *reason = NAME_MAP_NUMBER_RANGE;
    return false;
  }
  *number = static_cast<uint32_t>(value);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_sha256(const std::string& field, unsigned char* digest) {
  // Exactly 64 hex digits, in either case.
  if (field.size() != 2 * SHA256_SIZE) return false;
  for (size_t i = 0; i < SHA256_SIZE; ++i) {
    int high = hex_digit(field[2 * i]);
    int low = hex_digit(field[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// The names Windows keeps for devices, whatever extension follows them
// (and the spaces Windows drops before it), in any case. The superscript
// digits are taken as digits by Windows too.
bool is_reserved_component(const std::string& component) {
  // Cut at the first dot, so con.tar.gz is reserved too, and so is nul .log once the spaces are
  // dropped.
  std::string base = ascii_lower(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const DEVICES[] = {"con", "prn",    "aux",
                                        "nul", "conin$", "conout$"};
  for (const char* device : DEVICES) {
    if (base == device) return true;
  }
  if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)
    return false;
  // One digit 1 to 9 or a superscript one, two or three, so com0 and com10 are allowed.
  std::string digit = base.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') ||
         digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Checks the path alone; *text gets what the message should show.
bool check_path(const std::string& path, const std::string& stem,
                uint32_t number, NameMapReason* reason, std::string* text) {
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(path.data());
  // *text is set only after this pass, so these two reasons carry no text.
  for (size_t at = 0; at < path.size();) {
    uint32_t code_point = 0;
    size_t length = utf8_character(bytes + at, path.size() - at, &code_point);
    if (length == 0) {
      *reason = NAME_MAP_NOT_UTF8;
      return false;
    }
    // C0, DEL and C1.
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      *reason = NAME_MAP_CONTROL;
      return false;
    }
    at += length;
  }
  *text = path;
  if (path.find('\\') != path.npos) {
    *reason = NAME_MAP_BACKSLASH;
    return false;
  }
  // Checked before the general colon test, so C:x gets the drive reason.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') ||
       (path[0] >= 'a' && path[0] <= 'z'))) {
    *reason = NAME_MAP_DRIVE;
    return false;
  }
  if (path.find(':') != path.npos) {
    *reason = NAME_MAP_COLON;
    return false;
  }
  // path is not empty here, since parse_line rejects an empty one.
  if (path[0] == '/') {
    *reason = NAME_MAP_ABSOLUTE;
    return false;
  }
  // Runs through start == path.size(), so a trailing slash or a double slash yields an empty
  // component: a/ and a//b fail.
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string component = path.substr(start, end - start);
    if (component.empty()) {
      *reason = NAME_MAP_EMPTY_COMPONENT;
      return false;
    }
    *text = component;
    if (component == "." || component == "..") {
      *reason = NAME_MAP_DOT_COMPONENT;
      return false;
    }
    if (component.back() == '.' || component.back() == ' ') {
      *reason = NAME_MAP_TRAILING_DOT;
      return false;
    }
    if (is_reserved_component(component)) {
      *reason = NAME_MAP_RESERVED;
      return false;
    }
    // The first component sits beside the entry files: a file or a folder
    // under another entry's name would keep that entry from being written.
    // In any case, as Windows compares names. An entry may keep its own
    // numbered name, as a map --write-names wrote does for the entries it
    // has no name for.
    unsigned long taken =
        start == 0
            ? parse_entry_number(ascii_lower(component), ascii_lower(stem))
            : 0;
    if (taken != 0 && (taken != number || end != path.size())) {
      *reason = NAME_MAP_ENTRY_NAME;
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Parses one line that is neither blank nor a comment, the path checked
// alone.
bool parse_line(const std::string& text, const std::string& stem,
                NameMapLine* line, NameMapError* error) {
  size_t first_tab = text.find('\t');
  if (first_tab == text.npos) {
    error->reason = NAME_MAP_MALFORMED;
    return false;
  }
  size_t second_tab = text.find('\t', first_tab + 1);
  // The number is checked before the path, so a bad number carries no text.
  if (!parse_number(text.substr(0, first_tab), &line->number, &error->reason)) {
    return false;
  }
  line->path = text.substr(first_tab + 1, second_tab == text.npos
                                              ? text.npos
                                              : second_tab - first_tab - 1);
  if (line->path.empty()) {
    error->reason = NAME_MAP_MALFORMED;
    return false;
  }
  if (!check_path(line->path, stem, line->number, &error->reason,
                  &error->text)) {
    return false;
  }
  // SHA-256 errors show no text.
  error->text.clear();
  if (second_tab != text.npos) {
    line->has_sha256 = true;
    // A fourth field makes this text longer than 64 characters, so it fails.
    if (!parse_sha256(text.substr(second_tab + 1), line->sha256)) {
      // A fourth field ends up here too.
      error->reason = NAME_MAP_BAD_SHA256;
      return false;
    }
  }
  return true;
}

bool is_blank(const std::string& text) {
  return text.find_first_not_of(" \t") == text.npos;
}

}  // namespace

bool parse_name_map(const std::string& bytes, const std::string& stem,
                    NameMap* map, NameMapError* error) {
  map->lines.clear();
  *error = NameMapError();
  // The paths seen, as Windows compares them (ASCII case folded), with
  // their lines; and the numbers seen, with their lines.
  std::map<std::string, size_t> paths;
  std::map<uint32_t, size_t> numbers;
  // line_number counts every line, blanks and comments included, so errors point at the file's own
  // lines.
  size_t start = bytes.compare(0, 3, BYTE_ORDER_MARK) == 0 ? 3 : 0;
  for (size_t line_number = 1; start < bytes.size(); ++line_number) {
    // A last line without a line feed is read too; a final line feed adds no empty line because
    // the loop ends at the end of the bytes.
    size_t end = std::min(bytes.find('\n', start), bytes.size());
    std::string text = bytes.substr(start, end - start);
    start = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // text[0] exists once the blank check has failed; only a # in the first column starts a
    // comment.
    if (is_blank(text) || text[0] == '#') continue;
    // Set before parsing so that every error below carries this line.
    error->line = line_number;
    NameMapLine line;
    line.line = line_number;
    if (!parse_line(text, stem, &line, error)) {
      map->lines.clear();
      return false;
    }
    auto number = numbers.find(line.number);
    if (number != numbers.end()) {
      error->reason = NAME_MAP_DUPLICATE_NUMBER;
      error->other_line = number->second;
      error->text = std::to_string(line.number);
      map->lines.clear();
      return false;
    }
    std::string folded = ascii_lower(line.path);
    auto conflict = paths.find(folded);
    // Stays the reason only for an exact match found just above.
    error->reason = NAME_MAP_DUPLICATE_PATH;
    // An earlier path that is one of this path's folders...
    for (size_t slash = folded.find('/');
         conflict == paths.end() && slash != folded.npos;
         slash = folded.find('/', slash + 1)) {
      // An earlier music against a later Music/a.ogg is found here.
      conflict = paths.find(folded.substr(0, slash));
      error->reason = NAME_MAP_FOLDER_CONFLICT;
    }
    // ...or one inside this path, taken as a folder: they sort together
    // right after it.
    if (conflict == paths.end()) {
      // Every key starting with folded + / sorts at or after it, so if the first such key lacks
      // that prefix, none has it. An earlier a/b against a later a is found this way.
      conflict = paths.lower_bound(folded + '/');
      error->reason = NAME_MAP_FOLDER_CONFLICT;
      if (conflict != paths.end() &&
          conflict->first.compare(0, folded.size() + 1, folded + '/') != 0) {
        conflict = paths.end();
      }
    }
    if (conflict != paths.end()) {
      error->other_line = conflict->second;
      error->text = line.path;
      map->lines.clear();
      return false;
    }
    numbers.emplace(line.number, line_number);
    paths.emplace(std::move(folded), line_number);
    map->lines.push_back(std::move(line));
  }
  *error = NameMapError();
  // Numbers are unique by now, so the order is total.
  std::sort(map->lines.begin(), map->lines.end(),
            [](const NameMapLine& a, const NameMapLine& b) {
              return a.number < b.number;
            });
  return true;
}

Status read_name_map(const std::string& path, const std::string& stem,
                     NameMap* map, NameMapError* error) {
  map->lines.clear();
  *error = NameMapError();
  File file;
  Status opened = open_input_file(path, &file);
  if (!opened.ok()) return opened;
  std::string bytes;
  for (;;) {
    size_t had = bytes.size();
    bytes.resize(had + READ_PIECE);
    size_t got = 0;
    Status read = read_input_at(file.get(), had, &bytes[had], READ_PIECE, &got);
    bytes.resize(had + got);
    if (!read.ok()) {
      read.path = path;
      return read;
    }
    // A short read is taken as the end of the file; a file that is a multiple of READ_PIECE ends
    // on a read of 0 bytes.
    if (got < READ_PIECE) break;
  }
  // The details stay in *error; the status names only the cause and the path.
  if (!parse_name_map(bytes, stem, map, error))
    return failure(CAUSE_NAME_MAP, path);
  return Status();
}

Status write_name_map(const std::string& path,
                      const std::vector<NameMapLine>& lines) {
  std::string text = format_name_map(lines);
  OutputDirectory directory;
  Status status = open_parent_directory(path, &directory);
  TempFile file;
  // Each step runs only when those before succeeded, and any failure is reported as CAUSE_WRITE on
  // path.
  if (status.ok()) status = create_temp_file(directory, &file);
  if (status.ok()) status = write_temp_file(&file, text.data(), text.size());
  if (status.ok())
    status = publish_temp_file(&file, path.substr(base_name_offset(path)));
  if (!status.ok()) {
    status.cause = CAUSE_WRITE;
    status.path = path;
  }
  return status;
}

// Needs lines sorted by number, as parse_name_map leaves them.
const NameMapLine* find_name(const NameMap& map, uint32_t number) {
  auto found = std::lower_bound(
      map.lines.begin(), map.lines.end(), number,
      [](const NameMapLine& line, uint32_t n) { return line.number < n; });
  return found != map.lines.end() && found->number == number ? &*found
                                                             : nullptr;
}

// Counts the lines naming entries past entry_count.
size_t names_beyond(const NameMap& map, uint32_t entry_count) {
  size_t beyond = 0;
  for (const NameMapLine& line : map.lines) {
    if (line.number > entry_count) ++beyond;
  }
  return beyond;
}

std::string format_name_map(const std::vector<NameMapLine>& lines) {
  std::vector<const NameMapLine*> ordered;
  ordered.reserve(lines.size());
  for (const NameMapLine& line : lines) ordered.push_back(&line);
  // Pointers are sorted, so lines are not copied, and stable_sort keeps the given order among
  // equal numbers.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const NameMapLine* a, const NameMapLine* b) {
                     return a->number < b->number;
                   });
  std::string text =
      "# qyMorvint name map: entry number, TAB, path, TAB, SHA-256\n";
  for (const NameMapLine* line : ordered) {
    text += std::to_string(line->number);
    text += '\t';
    text += line->path;
    if (line->has_sha256) {
      text += '\t';
      text += hex_text(line->sha256, SHA256_SIZE);
    }
    text += '\n';
  }
  return text;
}

}  // namespace qymorvint
