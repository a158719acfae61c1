// Internal to the JSON module: what its reader, writer and tree share
// beside json.h. Nothing outside the json*.cpp files includes this.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrolin::json {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// U+2028 and U+2029: well-formed, but escaped when written.
inline bool is_line_separator(const unsigned char* p, std::size_t length) {
    return length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

// Whether a literal has a finite double, judged from where its first
// significant digit stands: below 10^308 always, from 10^309 on never; only
// the decade in between needs the conversion.
bool converts(std::string_view literal);

// The display text of a number literal, written at out (number_room bytes);
// 0 when it has no finite double. readable: how many bytes can be read from
// the literal's start on, the literal and what follows it.
std::size_t format_number(std::string_view literal, std::size_t readable, char* out);

}  // namespace tavrolin::json
