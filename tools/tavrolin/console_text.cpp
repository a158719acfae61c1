#include "console_text.h"

#include <cstring>

namespace tavrolin {

namespace {

constexpr char16_t replacement_character = 0xFFFD;

// The length of the sequence a lead byte opens and the range its second byte
// must fall in. The narrowed ranges keep out overlong forms, UTF-16 surrogates
// and code points above U+10FFFF; a length of 0 means no lead byte at all.
struct Lead {
    std::size_t length;
    unsigned char second_low, second_high;
};

Lead lead_of(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

enum class Match { whole, cut, broken };

// Whether the bytes from at[0] form one well-formed non-ASCII character, the
// beginning of one that the end of the bytes cuts off, or neither.
Match match_sequence(const unsigned char* at, std::size_t size, std::size_t& length) {
    Lead lead = lead_of(at[0]);
    if (lead.length == 0) return Match::broken;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i == size) return Match::cut;
        unsigned char low = i == 1 ? lead.second_low : 0x80;
        unsigned char high = i == 1 ? lead.second_high : 0xBF;
        if (at[i] < low || at[i] > high) return Match::broken;
    }
    length = lead.length;
    return Match::whole;
}

char32_t decode(const unsigned char* at, std::size_t length) {
    static constexpr unsigned char lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t code_point = at[0] & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (at[i] & 0x3F);
    return code_point;
}

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out += static_cast<char16_t>(code_point);
        return;
    }
    code_point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code_point >> 10));
    out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
}

}  // namespace

std::u16string ConsoleText::convert(std::string_view utf8) {
    std::string bytes(pending_, pending_size_);
    bytes += utf8;
    pending_size_ = 0;

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::u16string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        if (data[i] < 0x80) {
            out += static_cast<char16_t>(data[i]);
            ++i;
            continue;
        }
        std::size_t length = 0;
        switch (match_sequence(data + i, size - i, length)) {
            case Match::whole:
                append_utf16(out, decode(data + i, length));
                i += length;
                break;
            case Match::cut:
                // Only the end of the bytes can cut a sequence: at most three
                // bytes, kept for the next write.
                pending_size_ = size - i;
                std::memcpy(pending_, data + i, pending_size_);
                i = size;
                break;
            case Match::broken:
                out += replacement_character;
                ++i;
                break;
        }
    }
    return out;
}

}  // namespace tavrolin
