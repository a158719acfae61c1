// Internal to the JSON module: what its reader, writer and tree share
// beside json.h. Nothing outside the json*.cpp files includes this.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrolin::json {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// How many of eight bytes (the first lowest in word) from the first on are
// digits, 0 to 8. A byte is a digit when its high half is 3 and adding 6
// leaves it so; a carry out of a byte comes only from a byte that is no digit.
inline int leading_digits(std::uint64_t word) {
    static_assert(std::endian::native == std::endian::little, "the first byte in memory is the lowest");
    constexpr std::uint64_t high_halves = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t digit_highs = 0x3030303030303030u;
    const std::uint64_t not_digits =
        ((word & high_halves) ^ digit_highs) | (((word + 0x0606060606060606u) & high_halves) ^ digit_highs);
    return std::countr_zero(not_digits) / 8;
}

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
