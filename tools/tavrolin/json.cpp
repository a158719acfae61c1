#include "json.h"

#include "quote.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace tavrolin::json {

// ---------------------------------------------------------------------------
// The tree itself. Replies may nest 10000 levels, so nothing here recurses.

namespace {

bool has_children(const Value& value) {
    return !value.elements.empty() || !value.members.empty();
}

// Moves the children that have children of their own into pending and drops
// the rest, so that value is left without children.
void take_children(Value& value, std::vector<Value>& pending) {
    for (Value& element : value.elements) {
        if (has_children(element)) pending.push_back(std::move(element));
    }
    for (Member& member : value.members) {
        if (has_children(member.value)) pending.push_back(std::move(member.value));
    }
    value.elements.clear();
    value.members.clear();
}

// Copies kind, text and the shape of the children (one level).
void copy_shallow(const Value& from, Value& to) {
    to.kind = from.kind;
    to.text = from.text;
    to.elements.clear();
    to.members.clear();
    to.elements.resize(from.elements.size());
    to.members.resize(from.members.size());
    for (std::size_t i = 0; i < from.members.size(); ++i) to.members[i].name = from.members[i].name;
}

void copy_deep(const Value& from, Value& to) {
    // The children vectors of a copy are sized before they are filled, so
    // pointers into them stay valid while the work list holds them.
    std::vector<std::pair<const Value*, Value*>> work{{&from, &to}};
    while (!work.empty()) {
        auto [source, target] = work.back();
        work.pop_back();
        copy_shallow(*source, *target);
        for (std::size_t i = 0; i < source->elements.size(); ++i) {
            work.emplace_back(&source->elements[i], &target->elements[i]);
        }
        for (std::size_t i = 0; i < source->members.size(); ++i) {
            work.emplace_back(&source->members[i].value, &target->members[i].value);
        }
    }
}

}  // namespace

Value::~Value() {
    if (!has_children(*this)) return;
    std::vector<Value> pending;
    take_children(*this, pending);
    while (!pending.empty()) {
        Value value = std::move(pending.back());
        pending.pop_back();
        take_children(value, pending);
    }
}

Value::Value(const Value& other) { copy_deep(other, *this); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value string_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    Value object;
    object.kind = Kind::Object;
    object.members.reserve(members.size());
    for (const auto& [name, text] : members) {
        Member& member = object.members.emplace_back();
        member.name = name;
        member.value.kind = Kind::String;
        member.value.text = text;
    }
    return object;
}

// ---------------------------------------------------------------------------
// UTF-8

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Numbers

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
    const std::size_t leading = first == integer ? static_cast<std::size_t>(integer_digits) : 0;
    const std::size_t trailing = static_cast<std::size_t>(fraction_end - (first == integer ? fraction : first));
    if (leading + trailing > sizeof digits) return 0;
    // Copied a byte at a time: a handful of digits, where a call would cost more.
    std::copy_n(integer, leading, digits);
    std::copy_n(first == integer ? fraction : first, trailing, digits + leading);
    int count = static_cast<int>(leading + trailing);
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
// 64-bit codes of a reply: read as an integer, whose conversion to double
// rounds exactly as reading the decimal would. False for any other literal.
bool integer_to_double(std::string_view literal, double& out) {
    const bool negative = literal[0] == '-';
    const std::string_view digits = literal.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return false;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    out = negative ? -static_cast<double>(value) : static_cast<double>(value);
    return true;
}

// The display of a whole double from 1 up to below 2^64, such as a 64-bit
// code read into a double, worked out in integers: of the whole numbers that
// read back as the same double (those within half an ulp, the ends included
// when the significand is even), the one with the most trailing zeros,
// nearest to the double, even on a tie. Below 1e21 it is written plainly. 0
// for any other value.
std::size_t format_whole_number(double value, char* out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1 && magnitude < 0x1p64) || magnitude != std::floor(magnitude)) return 0;
    const auto whole = static_cast<std::uint64_t>(magnitude);
    int binary_exponent = 0;
    std::frexp(magnitude, &binary_exponent);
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
    if (value < 0) *p++ = '-';
    return static_cast<std::size_t>(std::to_chars(p, p + 20, shown).ptr - out);
}

// The display text of a number literal; 0 when it has no finite double.
std::size_t format_number(std::string_view literal, char* out) {
    if (literal.empty()) return 0;
    if (const std::size_t length = copy_simple_number(literal, out); length > 0) return length;
    double value = 0;
    if (integer_to_double(literal, value)) {
        if (const std::size_t length = format_whole_number(value, out); length > 0) return length;
    } else if (!number_to_double(literal, value)) {
        return 0;
    }
    return format_double(value, out);
}

}  // namespace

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

// ---------------------------------------------------------------------------
// Reading: one pass over the text into the entries of a Document.

namespace {

constexpr std::string_view unexpected_end = "unexpected end of JSON input";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes that a string may hold as they are and that need no decoding.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Plain ASCII bytes that the writer also writes as they are.
constexpr std::array<bool, 256> clean_string_bytes = [] {
    std::array<bool, 256> clean = plain_string_bytes;
    for (char c : {'<', '>', '&'}) clean[static_cast<unsigned char>(c)] = false;
    return clean;
}();

bool is_number_byte(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

bool is_line_separator(const unsigned char* p, std::size_t length) {
    return length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

class Reader {
public:
    Reader(std::string_view text, Document& document)
        : base_(reinterpret_cast<const unsigned char*>(text.data())),
          p_(base_),
          end_(p_ + text.size()),
          numbers_end_inside_(!text.empty() && !is_number_byte(text.back())),
          document_(document) {}

    bool run();
    std::string error;

private:
    const unsigned char* base_;
    const unsigned char* p_;
    const unsigned char* end_;
    const bool numbers_end_inside_;  // the last byte is none a number literal holds
    Document& document_;

    bool fail(unsigned char c, std::string_view context) {
        error = "invalid character " + quote_character(c) + " " + std::string(context);
        return false;
    }
    bool fail_end() {
        error = unexpected_end;
        return false;
    }
    // A text that ends here is judged as if one blank followed.
    bool fail_here(std::string_view context) { return fail(p_ == end_ ? ' ' : *p_, context); }

    std::uint32_t offset(const unsigned char* p) const { return static_cast<std::uint32_t>(p - base_); }
    void skip_blanks() {
        while (p_ != end_ && is_blank(static_cast<char>(*p_))) ++p_;
    }
    bool read_string();
    bool read_escaped_string(const unsigned char* start, Entry& entry);
    bool read_hex4(std::uint32_t& unit);
    template <bool checked>
    bool read_number_in();
    bool read_number();
    bool read_word(std::string_view word);
    bool begin_member();
};

// Most strings are well-formed UTF-8 without escapes: they stay where they
// are in the text, and most of those need no escape when written either.
bool Reader::read_string() {
    ++p_;  // the opening quotation mark
    const unsigned char* start = p_;
    Entry entry;
    entry.kind = Kind::String;
    bool clean = true;
    for (;;) {
        while (p_ != end_ && clean_string_bytes[*p_]) ++p_;
        if (p_ == end_) break;
        const unsigned char c = *p_;
        if (c >= 0xC2 && c <= 0xDF && end_ - p_ >= 2 && (p_[1] & 0xC0) == 0x80) {
            p_ += 2;  // Cyrillic and the like: two bytes
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8::sequence_length(p_, end_);
            if (length == 0) break;
            if (is_line_separator(p_, length)) clean = false;
            p_ += length;
        } else if (c == '<' || c == '>' || c == '&') {
            clean = false;
            ++p_;
        } else {
            break;
        }
    }
    if (p_ != end_ && *p_ == '"') {
        entry.offset = offset(start);
        entry.length = static_cast<std::uint32_t>(p_ - start);
        entry.clean = clean;
        ++p_;
        document_.entries.push_back(entry);
        return true;
    }
    if (!read_escaped_string(start, entry)) return false;
    document_.entries.push_back(entry);
    return true;
}

// The slow road: escapes, bytes outside well-formed UTF-8, errors. Everything
// from start up to the current place is plain already. The decoded text goes
// to the document's buffer of strings.
bool Reader::read_escaped_string(const unsigned char* start, Entry& entry) {
    std::string& out = document_.strings;
    const std::size_t first = out.size();
    out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    for (;;) {
        if (p_ == end_) return fail_end();
        const unsigned char c = *p_;
        if (plain_string_bytes[c]) {
            const unsigned char* run = p_;
            while (p_ != end_ && plain_string_bytes[*p_]) ++p_;
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        } else if (c == '"') {
            ++p_;
            entry.decoded = true;
            entry.offset = static_cast<std::uint32_t>(first);
            entry.length = static_cast<std::uint32_t>(out.size() - first);
            return true;
        } else if (c < 0x20) {
            return fail(c, "in string literal");
        } else if (c >= 0x80) {
            const std::size_t length = utf8::sequence_length(p_, end_);
            if (length == 0) {
                out += replacement_character;
                ++p_;
            } else {
                out.append(reinterpret_cast<const char*>(p_), length);
                p_ += length;
            }
        } else {  // backslash
            ++p_;
            if (p_ == end_) return fail(' ', "in string escape code");
            const unsigned char escaped = *p_++;
            switch (escaped) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!read_hex4(unit)) return false;
                    if (unit < 0xD800 || unit > 0xDFFF) {
                        utf8::append(out, unit);
                        break;
                    }
                    // A high surrogate joins a directly following escaped low
                    // one; anything else leaves it alone, and what follows is
                    // read by itself.
                    std::uint32_t low = 0;
                    if (unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        int digits[4];
                        bool all_hex = true;
                        for (int i = 0; i < 4; ++i) {
                            digits[i] = hex_digit(p_[2 + i]);
                            all_hex = all_hex && digits[i] >= 0;
                        }
                        if (all_hex) low = (digits[0] << 12) | (digits[1] << 8) | (digits[2] << 4) | digits[3];
                    }
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        p_ += 6;
                    } else {
                        out += replacement_character;
                    }
                    break;
                }
                default:
                    --p_;
                    return fail(escaped, "in string escape code");
            }
        }
    }
}

bool Reader::read_hex4(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = p_ == end_ ? -1 : hex_digit(*p_);
        if (digit < 0) return fail_here("in \\u hexadecimal character escape");
        unit = (unit << 4) | static_cast<std::uint32_t>(digit);
        ++p_;
    }
    return true;
}

// The bytes of a short plain literal (no exponent, at most 15 digits) that
// its display keeps: the literal less the zeros that end its fraction (and
// the point, if nothing is left after it). 0 when the display needs more
// than a copy: a longer literal, an exponent, or a non-zero value below 1e-6
// (written in exponent form). What copy_simple_number would write for such a
// literal, here from what the reader saw on its way through the literal.
std::uint8_t shown_length(std::size_t size, bool negative, std::size_t integer_digits, std::size_t fraction_digits,
                          std::size_t kept, std::size_t leading_fraction_zeros, bool zero_integer) {
    if (size > 16 || integer_digits + fraction_digits > 15) return 0;
    const bool tiny = zero_integer && kept > 0 && leading_fraction_zeros >= 6;
    if (tiny) return 0;
    const std::size_t integer_end = (negative ? 1 : 0) + integer_digits;
    // kept: the fraction's bytes up to its last non-zero digit
    return static_cast<std::uint8_t>(kept > 0 ? integer_end + 1 + kept : integer_end);
}

// The literal stays in the text; only a literal that may stand for 1e308 or
// more is judged for a finite double now. Unchecked: the text ends in a byte
// that no literal holds, so every literal ends before the text does and its
// bytes are read without looking for the end.
template <bool checked>
bool Reader::read_number_in() {
    const unsigned char* start = p_;
    auto more = [this] { return !checked || p_ != end_; };
    auto digit_here = [&] { return more() && is_digit(static_cast<char>(*p_)); };
    const bool negative = *p_ == '-';
    if (negative) {
        ++p_;
        if (!digit_here()) return fail_here("in numeric literal");
    }
    const bool zero_integer = *p_ == '0';
    if (zero_integer) {
        ++p_;
    } else {
        while (digit_here()) ++p_;
    }
    const std::size_t integer_length = static_cast<std::size_t>(p_ - start);
    std::size_t fraction_digits = 0;
    std::size_t kept = 0;                    // fraction digits up to the last non-zero one
    std::size_t leading_fraction_zeros = 0;  // before the first non-zero one
    if (more() && *p_ == '.') {
        ++p_;
        if (!digit_here()) return fail_here("after decimal point in numeric literal");
        const unsigned char* fraction = p_;
        for (; digit_here(); ++p_) {
            if (*p_ != '0') {
                if (kept == 0) leading_fraction_zeros = static_cast<std::size_t>(p_ - fraction);
                kept = static_cast<std::size_t>(p_ - fraction) + 1;
            }
        }
        fraction_digits = static_cast<std::size_t>(p_ - fraction);
    }
    // An upper bound of the decimal exponent of the value: the integer
    // digits (the sign counted too) plus a positive written exponent.
    std::size_t magnitude = integer_length;
    bool exponent = false;
    if (more() && (*p_ == 'e' || *p_ == 'E')) {
        exponent = true;
        ++p_;
        bool negative_exponent = false;
        if (more() && (*p_ == '+' || *p_ == '-')) negative_exponent = *p_++ == '-';
        if (!digit_here()) return fail_here("in exponent of numeric literal");
        std::size_t written = 0;
        for (; digit_here(); ++p_) {
            if (written < 100000) written = written * 10 + (*p_ - '0');
        }
        if (!negative_exponent) magnitude += written;
    }
    Entry entry;
    entry.kind = Kind::Number;
    entry.offset = offset(start);
    entry.length = static_cast<std::uint32_t>(p_ - start);
    if (!exponent) {
        const std::size_t integer_digits = integer_length - (negative ? 1 : 0);
        entry.shown = shown_length(entry.length, negative, integer_digits, fraction_digits, kept,
                                   leading_fraction_zeros, zero_integer);
    }
    if (magnitude > 300 && document_.numbers_convert) {
        document_.numbers_convert = converts(document_.source.substr(entry.offset, entry.length));
    }
    document_.entries.push_back(entry);
    return true;
}

bool Reader::read_number() {
    return numbers_end_inside_ ? read_number_in<false>() : read_number_in<true>();
}

// true, false or null; the first letter has been seen already.
bool Reader::read_word(std::string_view word) {
    ++p_;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (p_ == end_ || *p_ != static_cast<unsigned char>(word[i])) {
            return fail_here("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
        }
        ++p_;
    }
    return true;
}

// Reads a member name and its colon; the value comes next. Blanks before the
// name have been skipped.
bool Reader::begin_member() {
    if (p_ == end_) return fail_end();
    if (*p_ != '"') return fail(*p_, "looking for beginning of object key string");
    if (!read_string()) return false;
    skip_blanks();
    if (p_ == end_) return fail_end();
    if (*p_ != ':') return fail(*p_, "after object key");
    ++p_;
    return true;
}

bool Reader::run() {
    std::vector<Entry>& entries = document_.entries;
    // Short tokens and their separators: about one entry per six bytes.
    entries.reserve(static_cast<std::size_t>(end_ - p_) / 6 + 4);
    // Open arrays and objects, innermost last.
    std::vector<std::uint32_t> open;
    auto close = [&] {
        entries[open.back()].offset = static_cast<std::uint32_t>(entries.size());
        open.pop_back();
    };
    for (;;) {
        // A value begins here.
        skip_blanks();
        if (p_ == end_) return fail_end();
        const unsigned char c = *p_;
        bool ok = true;
        switch (c) {
            case '[':
            case '{': {
                if (open.size() >= static_cast<std::size_t>(max_depth)) return fail(c, "exceeded max depth");
                ++p_;
                open.push_back(static_cast<std::uint32_t>(entries.size()));
                entries.push_back(Entry{c == '[' ? Kind::Array : Kind::Object});
                skip_blanks();
                if (p_ == end_) return fail_end();
                if (c == '[') {
                    if (*p_ != ']') continue;
                } else if (*p_ != '}') {
                    if (!begin_member()) return false;
                    continue;
                }
                ++p_;
                close();
                break;
            }
            case '"':
                ok = read_string();
                break;
            case 't':
                ok = read_word("true");
                entries.push_back(Entry{Kind::True});
                break;
            case 'f':
                ok = read_word("false");
                entries.push_back(Entry{Kind::False});
                break;
            case 'n':
                ok = read_word("null");
                entries.push_back(Entry{Kind::Null});
                break;
            default:
                if (c == '-' || is_digit(static_cast<char>(c))) {
                    ok = read_number();
                } else {
                    ok = fail(c, "looking for beginning of value");
                }
        }
        if (!ok) return false;

        // A value has ended: count it, close what it ends, or go on to the
        // next one.
        for (;;) {
            if (open.empty()) {
                skip_blanks();
                if (p_ != end_) return fail(*p_, "after top-level value");
                return true;
            }
            Entry& container = entries[open.back()];
            ++container.length;
            skip_blanks();
            if (p_ == end_) return fail_end();
            const unsigned char next = *p_;
            if (container.kind == Kind::Array) {
                if (next == ',') {
                    ++p_;
                    break;
                }
                if (next != ']') return fail(next, "after array element");
            } else {
                if (next == ',') {
                    ++p_;
                    skip_blanks();
                    if (!begin_member()) return false;
                    break;
                }
                if (next != '}') return fail(next, "after object key:value pair");
            }
            ++p_;
            close();
        }
    }
}

}  // namespace

ParseResult parse(std::string_view text) {
    ParseResult result;
    result.document.source = text;
    Reader reader(text, result.document);
    result.ok = reader.run();
    if (!result.ok) {
        result.document = Document();
        result.error = std::move(reader.error);
    }
    return result;
}

void Document::replace_text(std::size_t index, std::string_view text) {
    Entry& entry = entries[index];
    entry.decoded = true;
    entry.clean = false;
    entry.shown = 0;
    entry.offset = static_cast<std::uint32_t>(strings.size());
    entry.length = static_cast<std::uint32_t>(text.size());
    strings.append(text);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// How each ASCII byte is written inside a string: 0 as itself, 1 with a
// one-letter escape, 2 as \u00XX.
constexpr std::array<unsigned char, 128> ascii_escapes = [] {
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 2;
    for (char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) table[static_cast<unsigned char>(c)] = 1;
    // Kept out of HTML-sensitive places.
    for (char c : {'<', '>', '&'}) table[static_cast<unsigned char>(c)] = 2;
    return table;
}();

char short_escape(unsigned char c) {
    switch (c) {
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return static_cast<char>(c);  // quotation mark, backslash
    }
}

// The longest run from p on that is written as it is: ASCII that needs no
// escape and well-formed UTF-8 other than U+2028 and U+2029.
const unsigned char* plain_run_end(const unsigned char* p, const unsigned char* end) {
    for (;;) {
        while (p != end && *p < 0x80 && ascii_escapes[*p] == 0) ++p;
        if (p == end || *p < 0x80) return p;
        const std::size_t length = utf8::sequence_length(p, end);
        if (length == 0 || is_line_separator(p, length)) return p;
        p += length;
    }
}

// Counts the bytes the output would have.
struct SizeSink {
    std::size_t size = 0;
    void put(char) { ++size; }
    void put(std::string_view text) { size += text.size(); }
    void put(const char*, std::size_t length) { size += length; }

    void put_clean_string(std::string_view text) { size += 2 + text.size(); }
    void put_padded(const char*, std::size_t length) { size += length; }

    void put_string(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        std::size_t total = 2 + text.size();
        for (;;) {
            p = plain_run_end(p, end);
            if (p == end) break;
            const unsigned char c = *p;
            if (c < 0x80) {
                total += ascii_escapes[c] == 1 ? 1 : 5;
                ++p;
            } else if (utf8::sequence_length(p, end) == 0) {
                total += 5;  // \ufffd for one byte
                ++p;
            } else {
                total += 3;  // \u2028 or \u2029 for three bytes
                p += 3;
            }
        }
        size += total;
    }
};

// Writes text as a JSON string at out (room for six bytes per byte and the
// quotation marks); returns the end.
char* escape_into(char* out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    for (;;) {
        const auto* run = p;
        p = plain_run_end(p, end);
        std::memcpy(out, run, static_cast<std::size_t>(p - run));
        out += p - run;
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            *out++ = '\\';
            if (ascii_escapes[c] == 1) {
                *out++ = short_escape(c);
            } else {
                const char escape[5] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                std::memcpy(out, escape, 5);
                out += 5;
            }
            ++p;
        } else if (utf8::sequence_length(p, end) == 0) {
            std::memcpy(out, "\\ufffd", 6);
            out += 6;
            ++p;
        } else {
            // Line and paragraph separators end lines in some readers.
            std::memcpy(out, p[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
            out += 6;
            p += 3;
        }
    }
    *out++ = '"';
    return out;
}

// Writes into the string's own bytes: the string is sized ahead and cut to
// what was written at the end, so that a write checks for room once per
// token instead of once per byte.
class TextSink {
public:
    TextSink(std::string& out, std::size_t room) : out_(out) {
        out_.resize(room);
        p_ = out_.data();
        end_ = p_ + room;
    }

    std::size_t size() const { return static_cast<std::size_t>(p_ - out_.data()); }
    void finish() { out_.resize(size()); }

    void put(char c) {
        room(1);
        *p_++ = c;
    }
    void put(const char* text, std::size_t length) {
        room(length);
        std::memcpy(p_, text, length);
        p_ += length;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    // Short texts whose source has at least 32 bytes readable: copied as one
    // block of fixed size, without a call, when there is room for it.
    void put_padded(const char* text, std::size_t length) {
        if (length <= 32 && static_cast<std::size_t>(end_ - p_) >= 32) {
            std::memcpy(p_, text, 32);
            p_ += length;
        } else {
            put(text, length);
        }
    }

    void put_clean_string(std::string_view text) {
        room(text.size() + 2);
        *p_++ = '"';
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
        *p_++ = '"';
    }

    void put_string(std::string_view text) {
        room(6 * text.size() + 2);  // no byte takes more than six
        p_ = escape_into(p_, text);
    }

private:
    std::string& out_;
    char* p_;
    char* end_;

    void room(std::size_t length) {
        if (static_cast<std::size_t>(end_ - p_) < length) grow(length);
    }
    void grow(std::size_t length) {
        const std::size_t used = size();
        out_.resize(std::max(2 * out_.size(), used + length));
        p_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
};

// Appends to a string whose room was reserved for the counted size: no byte
// of it is touched before it is written, so a large display costs little
// more than its first touch.
struct AppendSink {
    std::string& out;
    std::size_t size() const { return out.size(); }
    void put(char c) { out += c; }
    void put(const char* text, std::size_t length) { out.append(text, length); }
    void put(std::string_view text) { out.append(text); }
    void put_padded(const char* text, std::size_t length) { out.append(text, length); }
    void put_clean_string(std::string_view text) {
        out += '"';
        out.append(text);
        out += '"';
    }
    void put_string(std::string_view text) {
        SizeSink counted;
        counted.put_string(text);
        const std::size_t start = out.size();
        out.resize(start + counted.size);
        escape_into(out.data() + start, text);
    }
};

struct Layout {
    bool indented = false;
    std::string_view prefix;
    std::string_view indent;
};

// The member order of every object, in the order the walk meets the objects,
// worked out by the pass that meets them first.
struct Plan {
    std::vector<std::uint32_t> orders;
    std::size_t max_level = 0;
    bool numbers_ok = true;
};

// Starts a line at a nesting level: the caller's prefix, then the indent
// once per level, taken from one run of the longest line head needed.
class LineHeads {
public:
    // Bytes readable after every line head, for TextSink::put_padded.
    static constexpr std::size_t pad = 32;

    explicit LineHeads(const Layout& layout)
        : text_("\n" + std::string(layout.prefix) + std::string(pad, ' ')),
          prefix_length_(layout.prefix.size()),
          indent_(layout.indent) {}

    std::size_t length(std::size_t level) const { return 1 + prefix_length_ + level * indent_.size(); }

    const char* make(std::size_t level) {
        while (text_.size() - pad < length(level)) text_.insert(text_.size() - pad, indent_);
        return text_.data();
    }

private:
    std::string text_;  // "\n" + prefix + indent * deepest level so far + pad
    std::size_t prefix_length_;
    std::string_view indent_;
};


constexpr std::string_view mask_string = "\"\xE2\x80\xA6\"";

// A member name for sorting: its first eight bytes as one big-endian number
// decide most comparisons without reading the names themselves.
struct NameKey {
    std::uint64_t prefix;
    std::string_view name;
    std::uint32_t index;     // of the name entry
    std::uint32_t position;  // among the object's members, in reply order
};

std::uint64_t name_prefix(std::string_view name) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(8, name.size()));
    std::uint64_t prefix = 0;
    for (unsigned char byte : bytes) prefix = (prefix << 8) | byte;
    return prefix;
}

bool key_less(const NameKey& a, const NameKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.name < b.name;
}

// The member order of the object sorted last: the objects of an array mostly
// have the same names in the same order, and then the same order serves.
struct OrderMemo {
    std::vector<std::string_view> names;   // in reply order
    std::vector<std::uint32_t> positions;  // the members written, in writing order
    std::vector<std::uint32_t> indices;    // scratch room: the name entries, in reply order
    std::vector<NameKey> keys;             // scratch room
};

// Appends the indices of the name entries of the object at index, in writing
// order: ascending byte order of the names, and of a repeated name only its
// last member. Returns how many.
std::uint32_t append_member_order(const Document& document, std::size_t index, std::vector<std::uint32_t>& order,
                                  OrderMemo& memo) {
    const std::uint32_t count = document.entries[index].length;
    std::vector<std::uint32_t>& indices = memo.indices;
    indices.resize(count);
    bool as_before = count == memo.names.size();
    std::size_t name = index + 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        indices[i] = static_cast<std::uint32_t>(name);
        as_before = as_before && document.text(name) == memo.names[i];
        name = document.next(name + 1);
    }
    const std::size_t first = order.size();
    if (as_before) {
        for (std::uint32_t position : memo.positions) order.push_back(indices[position]);
        return static_cast<std::uint32_t>(order.size() - first);
    }
    std::vector<NameKey>& keys = memo.keys;
    keys.clear();
    memo.names.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view text = document.text(indices[i]);
        keys.push_back({name_prefix(text), text, indices[i], i});
        memo.names.push_back(text);
    }
    if (count <= 16) {
        // Small objects, the usual case: insertion sort is stable and quick.
        for (std::size_t i = 1; i < keys.size(); ++i) {
            const NameKey moving = keys[i];
            std::size_t hole = i;
            while (hole > 0 && key_less(moving, keys[hole - 1])) {
                keys[hole] = keys[hole - 1];
                --hole;
            }
            keys[hole] = moving;
        }
    } else {
        std::stable_sort(keys.begin(), keys.end(), key_less);
    }
    // Equal names are now in reply order: keep the last of each run.
    memo.positions.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i + 1 < keys.size() && keys[i].prefix == keys[i + 1].prefix && keys[i].name == keys[i + 1].name) continue;
        order.push_back(keys[i].index);
        memo.positions.push_back(keys[i].position);
    }
    return static_cast<std::uint32_t>(order.size() - first);
}

struct Frame {
    std::uint32_t container;    // the entry of the array or object
    std::uint32_t order_start;  // objects: into Plan::orders
    std::uint32_t count;        // members (after dropping repeats) or elements
    std::uint32_t next;         // how many have been written
    std::uint32_t element;      // arrays: the entry of the next element
};

// Size: counts the output and fills the plan. Exact: writes by the plan
// into room reserved for the counted size. Direct: fills the plan and writes
// at once, giving up when the output grows past direct_limit, where growing
// a buffer would hold much more memory than the output needs.
enum class Pass { Size, Exact, Direct };

constexpr std::size_t direct_limit = 1 << 20;

// Walks the document once. False when the walk stopped: an indented form met
// a number without a finite double, or the direct pass reached its limit.
template <Pass pass, class Sink>
bool walk(const Document& document, const Layout& layout, Plan& plan, LineHeads& heads, Sink& sink) {
    constexpr bool recording = pass != Pass::Exact;
    const std::vector<Entry>& entries = document.entries;
    std::vector<Frame> frames;
    std::size_t next_object = 0;  // exact pass: the plan entry of the next object
    OrderMemo memo;
    char number_text[number_room] = {};

    auto line = [&](std::size_t level) {
        if (!layout.indented) return;
        if constexpr (pass == Pass::Size) {
            plan.max_level = std::max(plan.max_level, level);
            sink.put(nullptr, heads.length(level));
        } else {
            sink.put_padded(heads.make(level), heads.length(level));
        }
    };
    auto put_text = [&](const Entry& entry) {
        if (entry.clean) {
            sink.put_clean_string(document.text(entry));
        } else {
            sink.put_string(document.text(entry));
        }
    };
    // A literal that the reader found written as it stands, in part.
    auto put_shown = [&](const Entry& number) {
        const char* literal = document.source.data() + number.offset;
        if (document.source.size() - number.offset >= 32) {
            sink.put_padded(literal, number.shown);
        } else {
            sink.put(literal, number.shown);
        }
    };
    // Writes the value at index; a non-empty array or object is opened and pushed.
    auto begin_value = [&](std::uint32_t index) {
        const Entry& value = entries[index];
        if (value.masked) {
            sink.put(mask_string);
            return true;
        }
        switch (value.kind) {
            case Kind::Null: sink.put(std::string_view("null")); return true;
            case Kind::False: sink.put(std::string_view("false")); return true;
            case Kind::True: sink.put(std::string_view("true")); return true;
            case Kind::String: put_text(value); return true;
            case Kind::Number: {
                if (value.shown != 0) {
                    put_shown(value);
                    return true;
                }
                const std::string_view literal = document.text(value);
                const std::size_t length = format_number(literal, number_text);
                if (length == 0) {
                    if (layout.indented) return plan.numbers_ok = false;
                    sink.put(literal);
                } else {
                    sink.put_padded(number_text, length);
                }
                return true;
            }
            case Kind::Array:
                if (value.length == 0) {
                    sink.put(std::string_view("[]"));
                } else {
                    sink.put('[');
                    frames.push_back({index, 0, value.length, 0, index + 1});
                }
                return true;
            case Kind::Object: {
                if (value.length == 0) {
                    sink.put(std::string_view("{}"));
                    return true;
                }
                sink.put('{');
                // Each object's entry in the plan: its member count, then the
                // name entries in writing order.
                std::size_t start;
                if constexpr (recording) {
                    start = plan.orders.size();
                    plan.orders.push_back(0);
                    plan.orders[start] = append_member_order(document, index, plan.orders, memo);
                } else {
                    start = next_object;
                    next_object += 1 + plan.orders[start];
                }
                frames.push_back({index, static_cast<std::uint32_t>(start + 1), plan.orders[start], 0, 0});
                return true;
            }
        }
        return true;
    };

    if (entries.empty() || !begin_value(0)) return false;
    while (!frames.empty()) {
        if constexpr (pass == Pass::Direct) {
            if (sink.size() > direct_limit) return false;
        }
        Frame& frame = frames.back();
        const std::size_t level = frames.size();
        const bool array = entries[frame.container].kind == Kind::Array;
        if (frame.next == frame.count) {
            line(level - 1);
            sink.put(array ? ']' : '}');
            frames.pop_back();
            continue;
        }
        if (frame.next > 0) sink.put(',');
        line(level);
        std::uint32_t child;
        if (array) {
            child = frame.element;
            frame.element = static_cast<std::uint32_t>(document.next(child));
        } else {
            const std::uint32_t name = plan.orders[frame.order_start + frame.next];
            put_text(entries[name]);
            if (layout.indented) {
                sink.put(std::string_view(": "));
            } else {
                sink.put(':');
            }
            child = name + 1;
        }
        ++frame.next;  // before begin_value: pushing may move the frames
        if (!begin_value(child)) return false;
    }
    return true;
}

// False (and out untouched) when the indented form meets a number without a
// finite double; the compact form writes such a literal as it is.
bool write(const Document& document, const Layout& layout, std::string& out) {
    LineHeads heads(layout);
    {
        Plan plan;
        std::string text;
        // Most displays fit in a little more than twice the text read.
        TextSink writing(text, std::min<std::size_t>(direct_limit, 2 * document.source.size() + 4096));
        if (walk<Pass::Direct>(document, layout, plan, heads, writing)) {
            writing.finish();
            out = std::move(text);
            return true;
        }
        if (!plan.numbers_ok) return false;
    }
    // A large output, from deep nesting above all: counted first, so that it
    // is allocated once and exactly.
    Plan plan;
    SizeSink sizing;
    if (!walk<Pass::Size>(document, layout, plan, heads, sizing)) return false;
    heads.make(plan.max_level);
    std::string text;
    text.reserve(sizing.size);
    AppendSink writing{text};
    walk<Pass::Exact>(document, layout, plan, heads, writing);
    out = std::move(text);
    return true;
}

}  // namespace

std::string write_compact(const Document& document) {
    std::string out;
    write(document, Layout{}, out);
    return out;
}

bool write_indented(const Document& document, std::string_view prefix, std::string_view indent, std::string& out) {
    return write(document, Layout{true, prefix, indent}, out);
}

std::string write_compact(const Value& value) { return write_compact(to_document(value)); }

bool write_indented(const Value& value, std::string_view prefix, std::string_view indent, std::string& out) {
    return write_indented(to_document(value), prefix, indent, out);
}

// ---------------------------------------------------------------------------
// Between the tree and the document, without recursion.

Value to_value(const Document& document) {
    Value root;
    if (document.entries.empty()) return root;
    // The children of a value are sized before they are filled, so pointers
    // into them stay valid while the work list holds them.
    std::vector<std::pair<std::size_t, Value*>> work{{0, &root}};
    while (!work.empty()) {
        auto [index, target] = work.back();
        work.pop_back();
        const Entry& entry = document.entries[index];
        if (entry.masked) {
            target->kind = Kind::String;
            target->text = "\xE2\x80\xA6";
            continue;
        }
        target->kind = entry.kind;
        if (entry.kind == Kind::String || entry.kind == Kind::Number) {
            target->text = document.text(entry);
        } else if (entry.kind == Kind::Array) {
            target->elements.resize(entry.length);
            std::size_t child = index + 1;
            for (Value& element : target->elements) {
                work.emplace_back(child, &element);
                child = document.next(child);
            }
        } else if (entry.kind == Kind::Object) {
            target->members.resize(entry.length);
            std::size_t name = index + 1;
            for (Member& member : target->members) {
                member.name = document.text(name);
                work.emplace_back(name + 1, &member.value);
                name = document.next(name + 1);
            }
        }
    }
    return root;
}

Document to_document(const Value& value) {
    Document document;
    auto add_text = [&document](Kind kind, std::string_view text) {
        Entry entry;
        entry.kind = kind;
        document.entries.push_back(entry);
        document.replace_text(document.entries.size() - 1, text);
    };
    // Each item either begins a value (with the name of its member, if any)
    // or, with value null, closes the array or object whose entry is index.
    struct Item {
        const Value* value;
        const std::string* name;
        std::size_t index;
    };
    std::vector<Item> work{{&value, nullptr, 0}};
    while (!work.empty()) {
        const Item item = work.back();
        work.pop_back();
        if (item.value == nullptr) {
            document.entries[item.index].offset = static_cast<std::uint32_t>(document.entries.size());
            continue;
        }
        if (item.name != nullptr) add_text(Kind::String, *item.name);
        const Value& current = *item.value;
        if (current.kind == Kind::String || current.kind == Kind::Number) {
            add_text(current.kind, current.text);
            if (current.kind == Kind::Number && !converts(current.text)) document.numbers_convert = false;
            continue;
        }
        Entry entry;
        entry.kind = current.kind;
        const std::size_t index = document.entries.size();
        document.entries.push_back(entry);
        if (current.kind == Kind::Array) {
            document.entries[index].length = static_cast<std::uint32_t>(current.elements.size());
            work.push_back({nullptr, nullptr, index});
            for (auto it = current.elements.rbegin(); it != current.elements.rend(); ++it) {
                work.push_back({&*it, nullptr, 0});
            }
        } else if (current.kind == Kind::Object) {
            document.entries[index].length = static_cast<std::uint32_t>(current.members.size());
            work.push_back({nullptr, nullptr, index});
            for (auto it = current.members.rbegin(); it != current.members.rend(); ++it) {
                work.push_back({&it->value, &it->name, 0});
            }
        }
    }
    return document;
}

ReadResult read(std::string_view text) {
    ParseResult parsed = parse(text);
    ReadResult result;
    result.ok = parsed.ok;
    result.error = std::move(parsed.error);
    if (parsed.ok) result.value = to_value(parsed.document);
    return result;
}

}  // namespace tavrolin::json
