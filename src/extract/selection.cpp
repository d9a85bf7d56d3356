/*
 * Parses -i and -x lists into items and decides for each entry whether it is chosen; patterns go
 * through a glob matcher working on UTF-8 characters. character_at decodes one character per step
 * and falls back to one byte for anything not well formed. match_pattern walks pattern and name
 * with one backtrack point for the last *, asking match_element and match_bracket about each
 * single-character element. is_chosen marks the include items that matched, which
 * includes_that_chose_nothing later reads.
 */
#include "extract/selection.h"

#include "extract/utf8.h"

namespace qymorvint {

namespace {

// A stray byte maps above the Unicode range, so byte 0xFF becomes 0x1100FF. It then equals no real
// code point, only the same stray byte.
constexpr uint32_t NOT_A_CHARACTER = 0x110000;  // plus the byte, for a stray

struct Character {
  uint32_t code;  // the code point, or NOT_A_CHARACTER + the stray byte
  size_t size;    // its bytes in the text
};

// The character at text[at], at < text.size().
Character character_at(const std::string& text, size_t at) {
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(text.data()) + at;
  Character c;
  c.size = utf8_character(bytes, text.size() - at, &c.code);
  if (c.size == 0) {
    c.code = NOT_A_CHARACTER + bytes[0];
    c.size = 1;
  }
  return c;
}

// ASCII only; other letters compare exactly.
uint32_t lower(uint32_t code) {
  return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
}

uint32_t upper(uint32_t code) {
  return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}

bool in_range(uint32_t first, uint32_t last, uint32_t code) {
  // Tries the code in all three cases, so [a-z] matches Q and [A-Z] matches q.
  for (uint32_t c : {code, lower(code), upper(code)}) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// Matches the bracket expression that opens at pattern[at] against code.
// Sets *end past its closing ]; false with *end = 0 when there is none, so
// that the [ is an ordinary character.
bool match_bracket(const std::string& pattern, size_t at, uint32_t code,
                   size_t* end) {
  size_t p = at + 1;
  bool negated = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
  if (negated) ++p;
  bool matched = false;
  bool first_member = true;
  while (p < pattern.size()) {
    // A ] right after [ or [! is a member, so []a] is the set of ] and a.
    if (pattern[p] == ']' && !first_member) {
      *end = p + 1;
      return matched != negated;
    }
    first_member = false;
    if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
    Character low = character_at(pattern, p);
    p += low.size;
    uint32_t high = low.code;
    // A - before ] or at the end is a member, so [a-] holds a and -.
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      ++p;
      if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
      Character last = character_at(pattern, p);
      p += last.size;
      high = last.code;
    }
    if (in_range(low.code, high, code)) matched = true;
  }
  *end = 0;
  return false;
}

// Matches the one-character element at pattern[at] (not a *) against code;
// *end is set past the element.
bool match_element(const std::string& pattern, size_t at, uint32_t code,
                   size_t* end) {
  if (pattern[at] == '?') {
    *end = at + 1;
    return true;
  }
  if (pattern[at] == '[') {
    bool matched = match_bracket(pattern, at, code, end);
    // An *end of 0 means no closing ], so the [ falls through and matches itself.
    if (*end != 0) return matched;
  }
  // A trailing backslash has nothing to escape and matches itself.
  if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
  Character c = character_at(pattern, at);
  *end = at + c.size;
  return lower(c.code) == lower(code);
}

// The number in text, all decimal digits, 1 to 4294967295.
bool parse_number(const std::string& text, uint32_t* number) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Stops once past UINT32_MAX, so the 64-bit value cannot overflow however many digits follow.
    if (value > UINT32_MAX) return false;
  }
  // Leading zeros are accepted (007 is 7), but 0 itself is not.
  if (value == 0) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

bool parse_item(const std::string& text, SelectionItem* item) {
  item->text = text;
  // Any of these characters makes a pattern, with no further check.
  if (text.find_first_of("*?[.") != std::string::npos) {
    item->is_pattern = true;
    return true;
  }
  // Split at the first dash: 3-9 gives 3 to 9, 12- gives 12 to UINT32_MAX. -5 fails on its empty
  // first number, and 3-4-5 fails because 4-5 is no number.
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!parse_number(text, &item->first)) return false;
    item->last = item->first;
    return true;
  }
  if (!parse_number(text.substr(0, dash), &item->first)) return false;
  std::string last = text.substr(dash + 1);
  if (last.empty()) {
    item->last = UINT32_MAX;
    return true;
  }
  return parse_number(last, &item->last) && item->first <= item->last;
}

bool item_matches(const SelectionItem& item, uint32_t number,
                  const std::string& file_name) {
  if (item.is_pattern) return match_pattern(item.text, file_name);
  return number >= item.first && number <= item.last;
}

}  // namespace

bool parse_selection_list(const std::string& list,
                          std::vector<SelectionItem>* items,
                          std::string* bad_item) {
  // Parsed apart first, so a bad item leaves *items untouched. An empty list, or 1,,2, holds an
  // empty item and fails.
  std::vector<SelectionItem> parsed;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string text = list.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    SelectionItem item;
    if (!parse_item(text, &item)) {
      *bad_item = text;
      return false;
    }
    parsed.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  items->insert(items->end(), parsed.begin(), parsed.end());
  return true;
}

bool add_selection_list(Selection* selection, bool include,
                        const std::string& list, std::string* bad_item) {
  return parse_selection_list(
      list, include ? &selection->includes : &selection->excludes, bad_item);
}

bool is_chosen(Selection* selection, uint32_t number,
               const std::string& file_name) {
  // With no -i items every entry starts out included.
  bool included = selection->includes.empty();
  // No break: every matching -i item is marked, not only the first.
  for (SelectionItem& item : selection->includes) {
    if (item_matches(item, number, file_name)) {
      item.chose = true;
      included = true;
    }
  }
  if (!included) return false;
  for (const SelectionItem& item : selection->excludes) {
    if (item_matches(item, number, file_name)) return false;
  }
  return true;
}

bool has_patterns(const Selection& selection) {
  for (const auto* items : {&selection.includes, &selection.excludes}) {
    for (const SelectionItem& item : *items) {
      if (item.is_pattern) return true;
    }
  }
  return false;
}

std::vector<std::string> includes_that_chose_nothing(
    const Selection& selection) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < selection.includes.size(); ++i) {
    const SelectionItem& item = selection.includes[i];
    bool repeated = false;
    // A repeated text is reported once, at its first position.
    for (size_t j = 0; j < i; ++j) {
      if (selection.includes[j].text == item.text) repeated = true;
    }
    if (!item.chose && !repeated) texts.push_back(item.text);
  }
  return texts;
}

// For *.ogg against a.ogg: the * sets star_p 1 and star_n 0; the dot fails on a, so the * takes a,
// n and star_n become 1, and the rest matches.
bool match_pattern(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  // After a *, where the pattern resumes and the name character it was last
  // tried at: on a mismatch the * takes one more character.
  size_t star_p = std::string::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star_p = p;
      star_n = n;
      continue;
    }
    Character c = character_at(name, n);
    size_t end;
    if (p < pattern.size() && match_element(pattern, p, c.code, &end)) {
      p = end;
      n += c.size;
      continue;
    }
    if (star_p == std::string::npos) return false;
    // The * takes one more whole character, a stray byte counting as one.
    star_n += character_at(name, star_n).size;
    n = star_n;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace qymorvint
