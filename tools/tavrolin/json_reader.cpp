// The reader: the grammar checked, strings decoded and numbers judged in
// one pass over the text into a flat Document.
#include "json.h"
#include "json_internal.h"

#include "quote.h"
#include "text_escapes.h"
#include "utf8.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace tavrolin::json {

// ---------------------------------------------------------------------------
// UTF-8

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";


}  // namespace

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

class Reader {
public:
    Reader(std::string_view text, Document& document, ShortNameVerdicts* masking)
        : masking_(masking),
          base_(reinterpret_cast<const unsigned char*>(text.data())),
          p_(base_),
          end_(p_ + text.size()),
          numbers_end_inside_(!text.empty() && !is_number_byte(text.back())),
          document_(document) {}

    bool run();
    std::string error;

private:
    ShortNameVerdicts* const masking_;
    // The entry of a member's value that is to be masked when it has been
    // read, or 0 (never a member's value). Names inside it are not judged.
    std::size_t masked_value_ = 0;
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
    // Most texts have no blank between tokens: one test decides that, and a
    // run of blanks is skipped on a local pointer.
    void skip_blanks() {
        if (p_ == end_ || *p_ > ' ') return;
        const unsigned char* p = p_;
        while (p != end_ && is_blank(static_cast<char>(*p))) ++p;
        p_ = p;
    }
    // A new entry at the end, its fields written in place: an entry put
    // together elsewhere field by field and then copied whole would be read
    // back before its parts have reached memory, which stalls the processor.
    Entry& add(Kind kind) {
        Entry& entry = document_.entries.emplace_back();
        entry.kind = kind;
        return entry;
    }
    bool read_short_string();
    bool read_string();
    bool read_escaped_string(const unsigned char* start);
    bool read_hex4(std::uint32_t& unit);
    const unsigned char* skip_digits(const unsigned char* p) const;
    template <bool checked>
    bool read_number_in();
    bool read_number();
    bool read_word(std::string_view word);
    bool begin_member();
};

// Eight bytes at a time (SWAR): a high bit in each byte of the result where
// the byte of word is below limit, or equals byte. Exact at the lowest such
// byte; a byte above one found may be flagged wrongly, which the callers
// allow for.
constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = 0x8080808080808080u;
std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) { return (word - ones * limit) & ~word & highs; }
std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) { return bytes_below(word ^ (ones * byte), 1); }

// The length of a string that begins at p when it and its closing quotation
// mark lie within the eight bytes at p and it is clean ASCII (see
// clean_string_bytes); -1 otherwise. Most member names are such strings.
int short_clean_string(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t quotes = bytes_equal(word, '"');
    if (quotes == 0) return -1;
    const std::uint64_t before_quote = (quotes & (0 - quotes)) - 1;
    const std::uint64_t unclean = (word & highs) | bytes_below(word, 0x20) | bytes_equal(word, '\\') |
                                  bytes_equal(word, '<') | bytes_equal(word, '>') | bytes_equal(word, '&');
    if (unclean & before_quote) return -1;
    return std::countr_zero(quotes) / 8;
}

// Most strings are well-formed UTF-8 without escapes: they stay where they
// are in the text, and most of those need no escape when written either.
// The scan runs on a local pointer: one kept in the reader would be written
// back at every byte.
// A string that short_clean_string finds; false (and nothing read) for any
// other. Small enough to be compiled into its callers.
inline bool Reader::read_short_string() {
    const unsigned char* const start = p_ + 1;  // after the opening quotation mark
    if (end_ - start < 8) return false;
    const int length = short_clean_string(start);
    if (length < 0) return false;
    Entry& entry = add(Kind::String);
    entry.clean = true;
    entry.offset = offset(start);
    entry.length = static_cast<std::uint32_t>(length);
    p_ = start + length + 1;
    return true;
}

bool Reader::read_string() {
    if (read_short_string()) return true;
    const unsigned char* p = p_ + 1;  // after the opening quotation mark
    const unsigned char* const start = p;
    bool clean = true;
    for (;;) {
        while (p != end_ && clean_string_bytes[*p]) ++p;
        if (p == end_) break;
        const unsigned char c = *p;
        if (c >= 0xC2 && c <= 0xDF && end_ - p >= 2 && (p[1] & 0xC0) == 0x80) {
            p += 2;  // Cyrillic and the like: two bytes
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8::sequence_length(p, end_);
            if (length == 0) break;
            if (is_line_separator(p, length)) clean = false;
            p += length;
        } else if (c == '<' || c == '>' || c == '&') {
            clean = false;
            ++p;
        } else {
            break;
        }
    }
    p_ = p;
    if (p_ != end_ && *p_ == '"') {
        Entry& entry = add(Kind::String);
        entry.clean = clean;
        entry.offset = offset(start);
        entry.length = static_cast<std::uint32_t>(p_ - start);
        ++p_;
        return true;
    }
    return read_escaped_string(start);
}

// The slow road: escapes, bytes outside well-formed UTF-8, errors. Everything
// from start up to the current place is plain already. The decoded text goes
// to the document's buffer of strings.
bool Reader::read_escaped_string(const unsigned char* start) {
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
            Entry& entry = add(Kind::String);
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

// The end of the run of digits that begins at p, found eight bytes at a time
// where the text goes on far enough: a literal's length then costs no guess
// per digit.
const unsigned char* Reader::skip_digits(const unsigned char* p) const {
    while (end_ - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const int digits = leading_digits(word);
        if (digits < 8) return p + digits;
        p += 8;
    }
    while (p != end_ && is_digit(static_cast<char>(*p))) ++p;
    return p;
}

// The bytes of a short plain literal (no exponent, at most 15 digits) that
// its display keeps: the literal less the zeros that end its fraction (and
// the point, if nothing is left after it). 0 when the display needs more
// than a copy: a longer literal, an exponent, or a non-zero value below 1e-6
// (written in exponent form). What format_number would write for such a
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
    // A local pointer: one kept in the reader would be written back at every
    // step.
    const unsigned char* p = p_;
    const unsigned char* const start = p;
    auto more = [&] { return !checked || p != end_; };
    auto digit_here = [&] { return more() && is_digit(static_cast<char>(*p)); };
    auto fail_at = [&](std::string_view context) {
        p_ = p;
        return fail_here(context);
    };
    const bool negative = *p == '-';
    if (negative) {
        ++p;
        if (!digit_here()) return fail_at("in numeric literal");
    }
    const bool zero_integer = *p == '0';
    ++p;  // the first digit
    if (!zero_integer && digit_here()) p = skip_digits(p + 1);
    const std::size_t integer_length = static_cast<std::size_t>(p - start);
    std::size_t fraction_digits = 0;
    std::size_t kept = 0;                    // fraction digits up to the last non-zero one
    std::size_t leading_fraction_zeros = 0;  // before the first non-zero one
    if (more() && *p == '.') {
        ++p;
        if (!digit_here()) return fail_at("after decimal point in numeric literal");
        const unsigned char* fraction = p;
        p = skip_digits(p);
        fraction_digits = static_cast<std::size_t>(p - fraction);
        const unsigned char* last = p;
        while (last != fraction && last[-1] == '0') --last;
        kept = static_cast<std::size_t>(last - fraction);
        if (zero_integer && kept > 0) {
            const unsigned char* first = fraction;
            while (*first == '0') ++first;
            leading_fraction_zeros = static_cast<std::size_t>(first - fraction);
        }
    }
    // An upper bound of the decimal exponent of the value: the integer
    // digits (the sign counted too) plus a positive written exponent.
    std::size_t magnitude = integer_length;
    bool exponent = false;
    if (more() && (*p == 'e' || *p == 'E')) {
        exponent = true;
        ++p;
        bool negative_exponent = false;
        if (more() && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
        if (!digit_here()) return fail_at("in exponent of numeric literal");
        std::size_t written = 0;
        for (; digit_here(); ++p) {
            if (written < 100000) written = written * 10 + (*p - '0');
        }
        if (!negative_exponent) magnitude += written;
    }
    const std::size_t length = static_cast<std::size_t>(p - start);
    std::uint8_t shown = 0;
    if (!exponent) {
        const std::size_t integer_digits = integer_length - (negative ? 1 : 0);
        shown = shown_length(length, negative, integer_digits, fraction_digits, kept, leading_fraction_zeros,
                             zero_integer);
    }
    if (magnitude > 300 && document_.numbers_convert) {
        document_.numbers_convert = converts(document_.source.substr(offset(start), length));
    }
    p_ = p;
    Entry& entry = add(Kind::Number);
    entry.shown = shown;
    entry.offset = offset(start);
    entry.length = static_cast<std::uint32_t>(length);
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
    if (!read_short_string() && !read_string()) return false;
    if (masking_ != nullptr && masked_value_ == 0) {
        const Entry& name = document_.entries.back();
        if (masking_->picks(document_.text(name), document_.head(name))) masked_value_ = document_.entries.size();
    }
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
                add(c == '[' ? Kind::Array : Kind::Object);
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
                add(Kind::True);
                break;
            case 'f':
                ok = read_word("false");
                add(Kind::False);
                break;
            case 'n':
                ok = read_word("null");
                add(Kind::Null);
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
                // The value that ended is the one to mask, unless it lies
                // inside that one.
                if (masked_value_ > open.back()) {
                    entries[masked_value_].masked = true;
                    masked_value_ = 0;
                }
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

ParseResult parse(std::string_view text, NameTest* masking) {
    ParseResult result;
    result.document.source = text;
    std::optional<ShortNameVerdicts> verdicts;
    if (masking != nullptr) verdicts.emplace(*masking);
    Reader reader(text, result.document, verdicts ? &*verdicts : nullptr);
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

}  // namespace tavrolin::json
