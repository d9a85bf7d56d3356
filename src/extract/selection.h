// Choosing entries with -i LIST and -x LIST. A LIST is items separated by
// commas; an item is a number (7), a range (3-9, or 12- for 12 to the
// last), or a shell pattern matched without regard to case against the
// entry's file name as extraction writes it (data07.ogg).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qymorvint {

struct SelectionItem {
  std::string text;  // as the user wrote it
  bool is_pattern = false;
  uint32_t first = 0;  // numbers first to last, for a number or a range
  uint32_t last = 0;   // UINT32_MAX for an open range (12-)
  bool chose = false;  // an -i item that matched an entry in this run
};

struct Selection {
  std::vector<SelectionItem> includes;  // from every -i, in order
  std::vector<SelectionItem> excludes;  // from every -x, in order
};

// Splits list at its commas into items. An item with *, ? or [ is a
// pattern, and so is one with a dot (a whole name: every name extraction
// writes has one); any other must be a number or a range of entry numbers,
// 1 to 4294967295, the first not past the last. False for a bad item (empty,
// 0, 5-3, a-b, a number too large), with it in *bad_item and nothing added.
bool parse_selection_list(const std::string& list,
                          std::vector<SelectionItem>* items,
                          std::string* bad_item);

// Adds one -i (include true) or -x list to the selection; false as
// parse_selection_list is.
bool add_selection_list(Selection* selection, bool include,
                        const std::string& list, std::string* bad_item);

// Whether the entry numbered number (from 1) under file_name is chosen: it
// matches an -i item, or there is none, and no -x item. Every -i item that
// matches is marked as having chosen something, even when an -x item then
// leaves the entry out, since the user named that entry twice on purpose.
// Not for calls from several threads at once.
bool is_chosen(Selection* selection, uint32_t number,
               const std::string& file_name);

// Whether any item is a pattern, which needs the entry's file name.
bool has_patterns(const Selection& selection);

// The -i items that matched no entry in any archive checked with is_chosen,
// each text once, in the order given: what the run reports at its end.
std::vector<std::string> includes_that_chose_nothing(
    const Selection& selection);

// A shell pattern against a name: * any run of characters, ? one
// character, [...] one character of a set with ranges (a-z) and negated by
// a leading ! or ^, \ taking the next character literally; a [ without its
// closing ] is an ordinary character. Characters are UTF-8 ones (a byte
// that is not part of one stands for itself), and ASCII letters match
// either case. Written here rather than taken from the system so that it
// behaves alike everywhere.
bool match_pattern(const std::string& pattern, const std::string& name);

}  // namespace qymorvint
