// The %q quoting of failure texts: double quotation marks, backslash escapes
// for what a reader could not see or would misread.
#include "url.h"

#include <cstdint>

namespace tavrolin::url {

namespace {

// Decodes one well-formed UTF-8 sequence at text[i]; 0 when there is none.
size_t decode_utf8(std::string_view text, size_t i, char32_t& out) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative.
    // The caller guarantees i < text.size().
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    size_t length;
    char32_t min;
    // The lead byte gives the length, the top bits of the character and the smallest value that
    // needs this length. C0 and C1 are left out, as they could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, out = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, out = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, out = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence broken off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        out = (out << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past U+10FFFF.
    // out is already overwritten by then, so callers must check the returned length first.
    if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
    return length;
}

// Characters shown as escapes: controls, separators other than the blank,
// format characters, private use and non-characters.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if (c == 0x34F || c == 0x61C || c == 0x180E || c == 0x1680) return false;
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F)) return false;
    if (c == 0x3000 || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE) return false;
    if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates and private use
    if (c >= 0xE0000 && c <= 0xE007F) return false;
    if (c >= 0xF0000) return false;
    return true;
}

// Writes exactly the given number of lower-case digits, highest first and zero-padded; higher bits
// of the value are dropped.
void append_hex(std::string& out, std::uint32_t value, int digits) {
    static const char hex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        size_t length = decode_utf8(text, i, c);
        // Only one byte is consumed, so decoding resumes at the very next one: E2 82 41 becomes
        // \xe2\x82A.
        if (length == 0) {
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (is_printable(c)) {
                    // Copies the original bytes, so nothing has to be encoded again.
                    out.append(text.substr(i, length));
                } else if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    append_hex(out, c, 2);
                } else if (c < 0x10000) {
                    out += "\\u";
                    append_hex(out, c, 4);
                } else {
                    // Eight digits, as four cannot hold these values: U+E0001 becomes \U000e0001.
                    out += "\\U";
                    append_hex(out, c, 8);
                }
        }
        i += length;
    }
    out += '"';
    return out;
}

}  // namespace tavrolin::url
