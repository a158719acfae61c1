// Numbers: checking a literal for a finite double and writing the display
// text of a number, the shortest digits that read back.
#include "json.h"
#include "json_internal.h"

#include <algorithm>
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


// Lays out significant digits (no leading or trailing zeros; value =
// d1.d2d3... x 10^exponent) by the rules of the JSON text: plain from 1e-6 up
// to below 1e21, padded with zeros when the digits are fewer than the integer
// part, exponent form otherwise. Returns the end of the text.
char* lay_out(bool negative, const char* digits, int count, int exponent, char* p) {
    if (negative) *p++ = '-';
    if (exponent >= 21 || exponent < -6) {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, static_cast<std::size_t>(count - 1));
            p += count - 1;
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        return std::to_chars(p, p + 8, exponent < 0 ? -exponent : exponent).ptr;
    }
    if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > exponent; --i) *p++ = '0';
        std::memcpy(p, digits, static_cast<std::size_t>(count));
        return p + count;
    }
    const int integer_digits = exponent + 1;
    if (count <= integer_digits) {
        std::memcpy(p, digits, static_cast<std::size_t>(count));
        p += count;
        for (int i = count; i < integer_digits; ++i) *p++ = '0';
        return p;
    }
    std::memcpy(p, digits, static_cast<std::size_t>(integer_digits));
    p += integer_digits;
    *p++ = '.';
    std::memcpy(p, digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
    return p + (count - integer_digits);
}

// The display text of a literal whose shortest digits can be read off the
// literal itself, without a conversion: at most 15 significant digits (every
// such decimal has its own double, so no shorter string reads back to the
// same one) and an exponent well inside the range of normal doubles. 0 when
// the literal needs a real conversion. The grammar helps: an integer part is
// 0 or begins with a non-zero digit.
std::size_t copy_simple_number(std::string_view literal, char* out) {
    const char* p = literal.data();
    const char* const end = p + literal.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* const integer = p;
    while (p != end && is_digit(*p)) ++p;
    const char* const integer_end = p;
    const char* fraction = p;
    if (p != end && *p == '.') {
        fraction = ++p;
        while (p != end && is_digit(*p)) ++p;
    }
    const char* const fraction_end = p;
    int written = 0;  // the exponent as written, clamped far outside the range
    if (p != end) {
        if (*p != 'e' && *p != 'E') return 0;
        ++p;
        const bool negative_exponent = p != end && *p == '-';
        if (p != end && (*p == '+' || *p == '-')) ++p;
        for (; p != end; ++p) {
            if (!is_digit(*p)) return 0;
            if (written < 10000) written = written * 10 + (*p - '0');
        }
        if (negative_exponent) written = -written;
    }
    const std::ptrdiff_t integer_digits = integer_end - integer;
    if (integer_digits == 0) return 0;
    // The significant digits, trailing zeros included for now.
    const char* first = integer;
    int exponent = static_cast<int>(integer_digits) - 1 + written;  // of the first significant digit
    if (*integer == '0') {
        if (integer_digits != 1) return 0;
        first = fraction;
        while (first != fraction_end && *first == '0') ++first;
        if (first == fraction_end) {  // zero, with its sign
            char* text = out;
            if (negative) *text++ = '-';
            *text++ = '0';
            return static_cast<std::size_t>(text - out);
        }
        exponent = -static_cast<int>(first - fraction) - 1 + written;
    }
    char digits[32];
    if (fraction_end - first > static_cast<std::ptrdiff_t>(sizeof digits)) return 0;
    // The digits from the first significant one on, the point left out: a
    // handful, copied a byte at a time in one pass, where copying the two
    // parts would cost two calls.
    int count = 0;
    for (const char* q = first; q != fraction_end; ++q) {
        digits[count] = *q;
        count += *q != '.';
    }
    while (digits[count - 1] == '0') --count;  // the first digit is not zero
    if (count > 15 || exponent > 300 || exponent < -300) return 0;
    return static_cast<std::size_t>(lay_out(negative, digits, count, exponent, out) - out);
}

}  // namespace

// The shortest digits come from to_chars in scientific form ("d.ddde+XX"),
// which also picks the nearer of two equally short candidates.
std::size_t format_double(double value, char* out) {
    if (value == 0) {
        char* p = out;
        if (std::signbit(value)) *p++ = '-';
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    char scientific[32];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                       std::chars_format::scientific);
    const char* const end = written.ptr;
    const char* q = scientific + 1;
    while (*q != 'e') ++q;
    // "d.ddd": the first digit moved onto the point gives the digits in a row.
    const char* digits = scientific;
    if (scientific[1] == '.') {
        scientific[1] = scientific[0];
        digits = scientific + 1;
    }
    const int count = static_cast<int>(q - digits);
    ++q;  // 'e'
    const bool negative_exponent = *q++ == '-';
    int exponent = 0;
    for (; q != end; ++q) exponent = exponent * 10 + (*q - '0');
    if (negative_exponent) exponent = -exponent;
    return static_cast<std::size_t>(lay_out(std::signbit(value), digits, count, exponent, out) - out);
}

std::string write_number(double value) {
    char text[number_room];
    return std::string(text, format_double(value, text));
}

namespace {

// A literal of at most 19 digits and no point or exponent, such as the
// 64-bit codes of a reply, read as an integer (its magnitude and sign).
// False for any other literal.
bool read_integer(std::string_view literal, std::uint64_t& magnitude, bool& negative) {
    negative = literal[0] == '-';
    const std::string_view digits = literal.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    magnitude = value;
    return true;
}

// The display of an integer literal's double, worked out in integers. The
// integer's conversion to double rounds exactly as reading the decimal
// would, and gives a whole number below 2^64 (at most 10^19). Of the whole
// numbers that read back as the same double (those within half an ulp, the
// ends included when the significand is even), the display is the one with
// the most trailing zeros, nearest to the double, even on a tie; below 1e21
// it is written plainly.
std::size_t format_integer(std::uint64_t magnitude, bool negative, char* out) {
    const auto whole = static_cast<std::uint64_t>(static_cast<double>(magnitude));
    if (whole == 0) {
        char* p = out;
        if (negative) *p++ = '-';
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    const int binary_exponent = std::bit_width(whole);
    std::uint64_t shown = whole;  // below 2^53 every whole number is a double of its own
    if (binary_exponent > 53) {
        const std::uint64_t ulp = std::uint64_t{1} << (binary_exponent - 53);
        const bool ends_included = (whole / ulp) % 2 == 0;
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
    }
    char* p = out;
    if (negative) *p++ = '-';
    return static_cast<std::size_t>(std::to_chars(p, p + 20, shown).ptr - out);
}

}  // namespace

// The display text of a number literal; 0 when it has no finite double.
std::size_t format_number(std::string_view literal, char* out) {
    if (literal.empty()) return 0;
    // Integers first: the reader leaves only long ones to this function.
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (read_integer(literal, magnitude, negative)) return format_integer(magnitude, negative, out);
    if (const std::size_t length = copy_simple_number(literal, out); length > 0) return length;
    double value = 0;
    if (!number_to_double(literal, value)) return 0;
    return format_double(value, out);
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
