// Numbers: checking a literal for a finite double and writing the display
// text of a number, the shortest digits that read back.
#include "json.h"
#include "json_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace tavrolin::json {

namespace {

// Where the first significant digit stands: value = d.dd... x 10^result
// (very small for zero). Callers only compare the result with small bounds,
// so the written exponent is clamped instead of overflowing.
std::int64_t leading_digit_exponent(std::string_view literal) {
    std::size_t i = literal.empty() || literal[0] != '-' ? 0 : 1;
    std::int64_t position = 0;
    bool seen = false;
    std::int64_t int_digits = 0;
    std::int64_t zeros_after_point = 0;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        if (literal[i] != '0') seen = true;
        if (seen) ++int_digits;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            if (!seen && literal[i] == '0') ++zeros_after_point;
            if (literal[i] != '0') seen = true;
        }
    }
    if (!seen) return -2'000'000'000;
    position = int_digits > 0 ? int_digits - 1 : -(zeros_after_point + 1);
    std::int64_t exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
        for (; i < literal.size() && is_digit(literal[i]); ++i) {
            exponent = std::min<std::int64_t>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
        }
        if (negative) exponent = -exponent;
    }
    return position + exponent;
}

}  // namespace

// Whether a literal has a finite double, judged from where its first
// significant digit stands: below 10^308 always, from 10^309 on never; only
// the decade in between needs the conversion.
bool converts(std::string_view literal) {
    const std::int64_t exponent = leading_digit_exponent(literal);
    if (exponent < 308) return true;
    if (exponent > 308) return false;
    double ignored = 0;
    return number_to_double(literal, ignored);
}

namespace {

// Every text that the number writers read is readable for this many bytes
// past its end, and every output has number_room bytes: short parts are then
// copied as blocks of fixed size, without a call, and what lands past the
// text's end is scratch.
constexpr std::size_t padding = 32;

// Significant digits in two parts that follow each other: the head, then the
// tail (for a literal, the integer part and the fraction); the first digit
// is not zero, the last is not zero, and there are at most 17.
struct Digits {
    const char* head;
    int head_count;
    const char* tail;
    int tail_count;

    int count() const { return head_count + tail_count; }
    char first() const { return head_count > 0 ? head[0] : tail[0]; }
    // Writes the digits from..to-1 at p; returns the end.
    char* put(int from, int to, char* p) const {
        if (from < head_count) {
            const int n = std::min(to, head_count) - from;
            std::memcpy(p, head + from, 16);
            p += n;
            from += n;
        }
        if (from < to) {
            std::memcpy(p, tail + (from - head_count), 16);
            p += to - from;
        }
        return p;
    }
};

// Lays out significant digits (value = d1.d2d3... x 10^exponent) by the
// rules of the JSON text: plain from 1e-6 up to below 1e21, padded with zeros
// when the digits are fewer than the integer part, exponent form otherwise.
// Returns the end of the text.
char* lay_out(bool negative, const Digits& digits, int exponent, char* p) {
    const int count = digits.count();
    *p = '-';
    p += negative ? 1 : 0;
    if (exponent >= 21 || exponent < -6) {
        *p++ = digits.first();
        if (count > 1) {
            *p++ = '.';
            p = digits.put(1, count, p);
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);  // at most 324
        if (magnitude >= 100) {
            *p++ = static_cast<char>('0' + magnitude / 100);
            magnitude %= 100;
            *p++ = static_cast<char>('0' + magnitude / 10);
        } else if (magnitude >= 10) {
            *p++ = static_cast<char>('0' + magnitude / 10);
        }
        *p++ = static_cast<char>('0' + magnitude % 10);
        return p;
    }
    if (exponent < 0) {
        // "0." and the zeros before the first digit, at most five
        std::memcpy(p, "0.000000", 8);
        return digits.put(0, count, p + 1 - exponent);
    }
    const int integer_digits = exponent + 1;
    if (count <= integer_digits) {
        p = digits.put(0, count, p);
        std::memset(p, '0', 24);
        return p + (integer_digits - count);
    }
    p = digits.put(0, integer_digits, p);
    *p++ = '.';
    return digits.put(integer_digits, count, p);
}

// The end of the run of digits at p, at most end: eight bytes at a time,
// which the padding allows.
const char* digit_run_end(const char* p, const char* end) {
    for (; p < end; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const int digits = leading_digits(word);
        if (digits < 8) return std::min(p + digits, end);
    }
    return end;
}

// "0" or "-0"; returns the end.
char* write_zero(bool negative, char* p) {
    *p = '-';
    p += negative ? 1 : 0;
    *p++ = '0';
    return p;
}

// Eight ASCII digits, the first the most significant, as their value: the
// bytes are combined pairwise into two-digit, four-digit and then the
// eight-digit value, a few multiplications in all.
std::uint64_t eight_digits(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    word -= 0x3030303030303030u;
    word = word * 10 + (word >> 8);  // two-digit values in bytes 0, 2, 4 and 6
    constexpr std::uint64_t pairs = 0x000000FF000000FFu;
    word = ((word & pairs) * (100 + (std::uint64_t{1000000} << 32)) +
            ((word >> 16) & pairs) * (1 + (std::uint64_t{10000} << 32))) >>
           32;
    return word;
}

// The value of at most 19 digits.
std::uint64_t digits_value(const char* p, std::size_t count) {
    std::uint64_t value = 0;
    for (; count >= 8; count -= 8, p += 8) value = value * 100'000'000 + eight_digits(p);
    for (; count > 0; --count) value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
    return value;
}

// "00" to "99".
constexpr auto digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes value (below 10^8) as exactly eight digits, leading zeros included.
void write_eight_digits(std::uint32_t value, char* p) {
    const std::uint32_t high = value / 10000;
    const std::uint32_t low = value % 10000;
    std::memcpy(p, &digit_pairs[2 * (high / 100)], 2);
    std::memcpy(p + 2, &digit_pairs[2 * (high % 100)], 2);
    std::memcpy(p + 4, &digit_pairs[2 * (low / 100)], 2);
    std::memcpy(p + 6, &digit_pairs[2 * (low % 100)], 2);
}

// Writes a positive integer in decimal, eight digits at a time in 32-bit
// steps, and the first group without its leading zeros; returns the end.
char* write_integer(std::uint64_t value, char* p) {
    std::uint32_t groups[3];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint32_t>(value % 100'000'000);
        value /= 100'000'000;
    } while (value > 0);
    const std::uint32_t top = groups[count - 1];
    char first[8];
    write_eight_digits(top, first);
    int zeros = 7;
    for (std::uint32_t power = 10; zeros > 0 && top >= power; power *= 10) --zeros;
    for (int i = zeros; i < 8; ++i) *p++ = first[i];
    for (int i = count - 2; i >= 0; --i, p += 8) write_eight_digits(groups[i], p);
    return p;
}

// The display of an integer literal's double, worked out in integers. The
// integer's conversion to double rounds exactly as reading the decimal
// would, and gives a whole number below 2^64 (at most 10^19). Of the whole
// numbers that read back as the same double (those within half an ulp, the
// ends included when the significand is even), the display is the one with
// the most trailing zeros, nearest to the double, even on a tie; below 1e21
// it is written plainly. Below 2^53 every whole number is a double of its
// own and the literal is its display already: magnitude is at least 2^53.
std::size_t format_integer(std::uint64_t magnitude, bool negative, char* out) {
    const auto whole = static_cast<std::uint64_t>(static_cast<double>(magnitude));
    const int binary_exponent = std::bit_width(whole);
    std::uint64_t shown = whole;
    const std::uint64_t ulp = std::uint64_t{1} << (binary_exponent - 53);
    const bool ends_included = ((whole >> (binary_exponent - 53)) & 1) == 0;
    const std::uint64_t low = whole - ulp / 2;
    const std::uint64_t high = whole + ulp / 2;
    auto reads_back = [&](std::uint64_t m) {
        return ends_included ? m >= low && m <= high : m > low && m < high;
    };
    // Of the multiples of a power of ten, the nearest to whole from below
    // or above reads back if any does; every multiple of a higher power is
    // one of a lower power too, so the powers are tried upwards.
    auto nearest_multiple = [&](std::uint64_t power, std::uint64_t& found) {
        const std::uint64_t below = whole / power * power;
        const bool below_ok = reads_back(below);
        const bool above_ok = below <= UINT64_MAX - power && reads_back(below + power);
        if (!below_ok && !above_ok) return false;
        const std::uint64_t above = below + power;
        if (below_ok && above_ok) {
            const std::uint64_t to_below = whole - below;
            const std::uint64_t to_above = above - whole;
            const bool below_even = (below / power) % 2 == 0;
            found = to_below < to_above || (to_below == to_above && below_even) ? below : above;
        } else {
            found = below_ok ? below : above;
        }
        return true;
    };
    for (std::uint64_t power = 10; power <= 1'000'000'000'000'000'000u; power *= 10) {
        if (!nearest_multiple(power, shown)) break;
    }
    char* p = out;
    *p = '-';
    p += negative ? 1 : 0;
    p = write_integer(shown, p);
    return static_cast<std::size_t>(p - out);
}

// The display of a literal by its double; 0 when it has none.
std::size_t format_by_double(std::string_view literal, char* out) {
    double value = 0;
    if (!number_to_double(literal, value)) return 0;
    return format_double(value, out);
}

// format_number on a literal readable for padding bytes past its end.
std::size_t format_padded(std::string_view literal, char* out) {
    const char* const begin = literal.data();
    const char* const end = begin + literal.size();
    const bool negative = begin != end && *begin == '-';
    const char* const integer = begin + (negative ? 1 : 0);
    const char* p = digit_run_end(integer, end);
    const auto integer_digits = static_cast<int>(p - integer);
    if (integer_digits == 0 || (*integer == '0' && integer_digits > 1)) return format_by_double(literal, out);
    // An integer literal of at most 19 digits, such as the 64-bit codes of a
    // reply (the reader leaves only long ones to this function).
    if (p == end && integer_digits <= 19) {
        const std::uint64_t magnitude = digits_value(integer, static_cast<std::size_t>(integer_digits));
        if (magnitude >= std::uint64_t{1} << 53) return format_integer(magnitude, negative, out);
        // A double of its own, and the literal is its shortest text.
        std::memcpy(out, begin, padding);
        return literal.size();
    }
    // Other literals are laid out from their own digits when these are the
    // shortest: at most 15 significant digits (every such decimal has its
    // own double, so no shorter string reads back to the same one) and an
    // exponent well inside the range of normal doubles.
    const char* fraction = p;
    if (p != end && *p == '.') {
        fraction = p + 1;
        p = digit_run_end(fraction, end);
    }
    const char* const fraction_end = p;
    int written = 0;  // the exponent as written, clamped far outside the range
    if (p != end) {
        if (*p != 'e' && *p != 'E') return format_by_double(literal, out);
        ++p;
        const bool negative_exponent = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end) return format_by_double(literal, out);
        for (; p != end; ++p) {
            if (!is_digit(*p)) return format_by_double(literal, out);
            if (written < 10000) written = written * 10 + (*p - '0');
        }
        if (negative_exponent) written = -written;
    }
    Digits digits{integer, integer_digits, fraction, static_cast<int>(fraction_end - fraction)};
    int exponent = integer_digits - 1 + written;
    if (*integer == '0') {
        const char* first = fraction;
        while (first != fraction_end && *first == '0') ++first;
        if (first == fraction_end) return static_cast<std::size_t>(write_zero(negative, out) - out);
        exponent = -static_cast<int>(first - fraction) - 1 + written;
        digits = {first, static_cast<int>(fraction_end - first), fraction_end, 0};
    }
    // Trailing zeros off, from the tail first.
    while (digits.tail_count > 0 && digits.tail[digits.tail_count - 1] == '0') --digits.tail_count;
    if (digits.tail_count == 0) {
        while (digits.head[digits.head_count - 1] == '0') --digits.head_count;  // the first digit is not zero
    }
    if (digits.count() > 15 || exponent > 300 || exponent < -300) return format_by_double(literal, out);
    return static_cast<std::size_t>(lay_out(negative, digits, exponent, out) - out);
}

}  // namespace

// The shortest digits come from to_chars in scientific form ("d.ddde+XX"),
// which also picks the nearer of two equally short candidates.
std::size_t format_double(double value, char* out) {
    if (value == 0) return static_cast<std::size_t>(write_zero(std::signbit(value), out) - out);
    char scientific[32 + padding] = {};
    const auto written = std::to_chars(scientific, scientific + 32, std::fabs(value),
                                       std::chars_format::scientific);
    const char* const end = written.ptr;
    const char* q = scientific + 1;
    while (*q != 'e') ++q;
    // "d.ddd" or "d"
    const Digits digits = scientific[1] == '.' ? Digits{scientific, 1, scientific + 2, static_cast<int>(q - scientific - 2)}
                                              : Digits{scientific, 1, scientific + 1, 0};
    ++q;  // 'e'
    const bool negative_exponent = *q++ == '-';
    int exponent = 0;
    for (; q != end; ++q) exponent = exponent * 10 + (*q - '0');
    if (negative_exponent) exponent = -exponent;
    return static_cast<std::size_t>(lay_out(std::signbit(value), digits, exponent, out) - out);
}

std::string write_number(double value) {
    char text[number_room];
    return std::string(text, format_double(value, text));
}

// The display text of a number literal; 0 when it has no finite double.
std::size_t format_number(std::string_view literal, std::size_t readable, char* out) {
    if (readable >= literal.size() + padding) return format_padded(literal, out);
    if (literal.size() > 64) return format_by_double(literal, out);
    // Near the end of its buffer: a padded copy.
    char text[64 + padding] = {};
    std::memcpy(text, literal.data(), literal.size());
    return format_padded(std::string_view(text, literal.size()), out);
}

bool number_to_double(std::string_view literal, double& out) {
    double value = 0;
    const char* first = literal.data();
    const char* last = first + literal.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (literal.empty() || end != last) return false;
    if (error == std::errc::result_out_of_range) {
        if (leading_digit_exponent(literal) >= 0) return false;
        value = literal[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

bool numbers_convert(const Value& value) {
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* current = pending.back();
        pending.pop_back();
        if (current->kind == Kind::Number && !converts(current->text)) return false;
        for (const Value& element : current->elements) pending.push_back(&element);
        for (const Member& member : current->members) pending.push_back(&member.value);
    }
    return true;
}

}  // namespace tavrolin::json
