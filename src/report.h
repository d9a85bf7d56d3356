// Failures in words: each Status printed as the messages that tell it, at
// the top (the command lines and the extractor's entry consumer), and
// nowhere else.
#pragma once

#include <string>

#include "qymorvint/names.h"
#include "qymorvint/status.h"

namespace qymorvint {

// Prints the failure's line and, when the system gave a reason, the reason
// line; for an entry's fault, the entry's stop line after them.
void print_failure(const Status& status);

// The same lines as text on one line, joined by blanks: the reason a JSON
// object gives for a failure.
std::string failure_text(const Status& status);

// A name map refused: its file, the line and what is wrong with it; and
// the same line as text, for a JSON object's reason.
std::string name_map_refusal_text(const std::string& map_path,
                                  const NameMapError& error);
void print_name_map_refusal(const std::string& map_path,
                            const NameMapError& error);

// With keep-going: prints the damaged entry's fault and that it is skipped.
void print_damage_skipped(const Status& status);

}  // namespace qymorvint
