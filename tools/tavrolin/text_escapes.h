// Hexadecimal digits and JSON's one-letter escapes, read the same way by every
// reader in the program: JSON strings, the lenient readings of echoed text,
// percent escapes, character references, IPv6 groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrolin {

// The value of a hexadecimal digit of either case, or -1.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads n hexadecimal digits at text[at] into value; false when they are not
// all there.
inline bool read_hex(std::string_view text, std::size_t at, std::size_t n, std::uint32_t& value) {
    if (at > text.size() || n > text.size() - at) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// What the escape of a backslash and c stands for in a JSON string, or 0 when
// c begins no one-letter escape ('u' is read apart).
inline char json_simple_escape(char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

}  // namespace tavrolin
