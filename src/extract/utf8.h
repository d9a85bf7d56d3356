// Reading UTF-8 one character at a time, strictly: the names in archives
// and on disk are bytes that are usually, but not always, UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qymorvint {

// The length of the well-formed UTF-8 character at the start of text (1 to
// 4), with its code point in *code_point; 0 when the bytes there are not
// one: a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate (U+D800 to U+DFFF) or a value past U+10FFFF. size > 0.
size_t utf8_character(const unsigned char* text, size_t size,
                      uint32_t* code_point);

}  // namespace qymorvint
