#include "text_masking.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text_escapes.h"
#include "unicode_case.h"
#include "utf8.h"

namespace tavrolin {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";
constexpr std::size_t none = std::string_view::npos;

// Reads text as the contents of a JSON string are read, by the reader's rules,
// but leniently and wherever it stands: a backslash that begins no escape
// stands for itself. Each decoded piece goes to emit with the bytes [from, to)
// of the text it came from.
template <class Emit>
void decode(std::string_view text, Emit emit) {
    std::string piece;
    const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' && i + 1 < text.size()) {
            if (const char simple = json_simple_escape(text[i + 1]); simple != 0) {
                emit(std::string_view(&simple, 1), i, i + 2);
                i += 2;
                continue;
            }
            std::uint32_t unit = 0;
            if (text[i + 1] == 'u' && read_hex(text, i + 2, 4, unit)) {
                std::size_t to = i + 6;
                char32_t code_point = unit;
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    // A high surrogate joins a directly following escaped low
                    // one; any other surrogate is U+FFFD.
                    std::uint32_t low = 0;
                    if (unit <= 0xDBFF && to + 1 < text.size() && text[to] == '\\' && text[to + 1] == 'u' &&
                        read_hex(text, to + 2, 4, low) && low >= 0xDC00 && low <= 0xDFFF) {
                        code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        to += 6;
                    } else {
                        code_point = 0xFFFD;
                    }
                }
                piece.clear();
                utf8::append(piece, code_point);
                emit(std::string_view(piece), i, to);
                i = to;
                continue;
            }
        }
        if (c < 0x80) {
            emit(text.substr(i, 1), i, i + 1);
            ++i;
            continue;
        }
        const std::size_t length = utf8::sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + i, end);
        if (length == 0) {
            emit(replacement_character, i, i + 1);
            ++i;
        } else {
            emit(text.substr(i, length), i, i + length);
            i += length;
        }
    }
}

std::string decode_plain(std::string_view raw) {
    std::string decoded;
    decoded.reserve(raw.size());
    decode(raw, [&decoded](std::string_view piece, std::size_t, std::size_t) { decoded += piece; });
    return decoded;
}

// A member name holding any of these (after folding, without separators)
// names a secret. Lower case, ASCII only.
constexpr std::string_view secret_fragments[] = {
    "token", "password", "passwd", "pwd", "apikey", "secret", "authorization",
};

bool is_separator(char32_t c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

// The letters a fragment needs, one bit per letter a to z.
constexpr std::uint32_t letters_of(std::string_view text) {
    std::uint32_t letters = 0;
    for (char c : text) letters |= 1u << (c - 'a');
    return letters;
}

// Whether a name of ASCII bytes can hold a fragment at all: most names lack
// a letter of every fragment, and are let go without folding or searching.
// False as well when the name is not ASCII (the full test decides then).
bool ascii_without_fragment(std::string_view name) {
    std::uint32_t letters = 0;
    unsigned char any_high = 0;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        any_high |= byte;
        const unsigned char lower = byte | 0x20;
        if (lower >= 'a' && lower <= 'z') letters |= 1u << (lower - 'a');
    }
    if (any_high & 0x80) return false;
    return std::none_of(std::begin(secret_fragments), std::end(secret_fragments), [letters](std::string_view fragment) {
        const std::uint32_t needed = letters_of(fragment);
        return (letters & needed) == needed;
    });
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the contents of a string literal that begin at from end: at the next
// unescaped quotation mark, or at the end of the text.
std::size_t literal_end(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return text.size();
}

// Where a value that opens with a bracket at from ends: after its closing
// bracket, or at the end of the text.
std::size_t bracketed_end(std::string_view text, std::size_t from) {
    std::size_t depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = literal_end(text, i + 1);
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// The value of a member whose colon stands at colon.
Span value_after(std::string_view text, std::size_t colon) {
    std::size_t at = colon + 1;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at == text.size()) return {at, at};
    if (text[at] == '"') return {at + 1, literal_end(text, at + 1)};
    if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
        // JSON quoted inside a string: the value's quotation marks are escaped too.
        const std::size_t close = text.find('"', at + 2);
        if (close == none) return {at + 2, text.size()};
        return {at + 2, close > at + 2 && text[close - 1] == '\\' ? close - 1 : close};
    }
    if (text[at] == '{' || text[at] == '[') return {at, bracketed_end(text, at)};
    std::size_t end = std::min(text.find_first_of(",}]\r\n", at), text.size());
    while (end > at && is_blank(text[end - 1])) --end;
    return {at, end};
}

}  // namespace

bool is_secret_name(std::string_view name) {
    if (ascii_without_fragment(name)) return false;
    // Only ASCII letters can belong to a fragment, so every other character
    // is kept as a byte that matches none.
    // Names are short: fold into a buffer on the stack unless one is not.
    char small[128];
    std::string large;
    if (name.size() > sizeof small) large.resize(name.size());
    char* const folded_start = name.size() > sizeof small ? large.data() : small;
    char* folded_end = folded_start;
    for (std::size_t pos = 0; pos < name.size();) {
        const char c = name[pos];
        char32_t lower;
        if (static_cast<unsigned char>(c) < 0x80) {
            lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;  // the common case, without a table search
            ++pos;
        } else {
            lower = unicode::simple_lower(unicode::next_char(name, pos));
        }
        if (is_separator(lower)) continue;
        *folded_end++ = lower < 0x80 ? static_cast<char>(lower) : '\x80';
    }
    const std::string_view folded(folded_start, static_cast<std::size_t>(folded_end - folded_start));
    return std::any_of(std::begin(secret_fragments), std::end(secret_fragments),
                       [&folded](std::string_view fragment) { return folded.find(fragment) != std::string::npos; });
}

std::string read_as_string(std::string_view text) { return decode_plain(text); }

namespace {

// The longest name between single quotation marks that is read as a member's.
constexpr std::size_t longest_single_quoted_name = 256;

// Members written with single quotation marks, as Python's repr() and some
// loggers write a map: 'Token': 'value'. Appends the spans of the values under
// secret names.
void single_quoted_member_values(std::string_view text, std::vector<Span>& spans) {
    // Values are read ahead of the scan, as below: a bound on what is read
    // keeps a text made of unclosed values linear.
    std::size_t budget = 8 * text.size();
    for (std::size_t colon = text.find(':'); colon != none; colon = text.find(':', colon + 1)) {
        std::size_t close = colon;
        while (close > 0 && is_blank(text[close - 1])) --close;
        if (close == 0 || text[close - 1] != '\'') continue;
        --close;
        const std::size_t reach = close > longest_single_quoted_name ? close - longest_single_quoted_name : 0;
        const std::size_t open = text.substr(reach, close - reach).rfind('\'');
        if (open == none) continue;
        const std::string_view name = text.substr(reach + open + 1, close - reach - open - 1);
        if (name.empty() || name.find_first_of("\r\n") != none || !is_secret_name(name)) continue;
        if (budget == 0) {
            spans.emplace_back(colon + 1, text.size());
            return;
        }
        std::size_t at = colon + 1;
        while (at < text.size() && is_blank(text[at])) ++at;
        Span value;
        if (at < text.size() && text[at] == '\'') {
            std::size_t end = at + 1;
            while (end < text.size() && text[end] != '\'') end += text[end] == '\\' ? 2 : 1;
            value = {at + 1, std::min(end, text.size())};
        } else {
            value = value_after(text, colon);
        }
        budget -= std::min(budget, value.second - colon);
        if (value.first < value.second) spans.push_back(value);
    }
}

// Characters of a bare name: a key without quotation marks, an XML element
// or attribute, a form field, a header field.
bool is_name_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') ||
           c == '_' || c == '-' || c == '.';
}

// The bare name that ends at end (blanks before end skipped), or an empty one.
std::string_view bare_name_before(std::string_view text, std::size_t end) {
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    std::size_t start = end;
    while (start > 0 && end - start < longest_single_quoted_name && is_name_character(text[start - 1])) --start;
    if (start > 0 && is_name_character(text[start - 1])) return {};  // longer than any name
    return text.substr(start, end - start);
}

// A value after '=': between quotation marks of either kind, or up to what
// ends a value in a query, a form or a tag.
Span value_after_equals(std::string_view text, std::size_t equals) {
    std::size_t at = equals + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const std::size_t close = text.find(text[at], at + 1);
        return {at + 1, close == none ? text.size() : close};
    }
    return {at, std::min(text.find_first_of("&;,<>\"' \t\r\n", at), text.size())};
}

// The content of an XML element whose start tag ends before from: up to the
// next tag, or, past blanks and comments before it, a CDATA section's
// contents (a service wraps a token so that any character may stand in it).
// Reads no further than the span it returns ends, so the caller's charge for
// the span bounds the read.
Span element_value(std::string_view text, std::size_t from) {
    constexpr std::string_view cdata = "<![CDATA[";
    constexpr std::string_view comment = "<!--";
    std::size_t at = from;
    bool markup = false;  // a comment met: the value begins after it
    for (;;) {
        while (at < text.size() && is_blank(text[at])) ++at;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(cdata)) {
            const std::size_t close = text.find("]]>", at + cdata.size());
            return {at + cdata.size(), close == none ? text.size() : close};
        }
        if (!rest.starts_with(comment)) break;
        const std::size_t close = text.find("-->", at + comment.size());
        if (close == none) return {text.size(), text.size()};
        at = close + 3;
        markup = true;
    }
    const std::size_t start = markup ? at : from;
    return {start, std::min(text.find('<', at), text.size())};
}

// The values of secret-named members in the syntaxes other than JSON's that
// services answer in: keys without quotation marks and header lines
// ({Token: "x"}, Authorization: Bearer x), name=value pairs of a form, a
// query or a tag's attributes, XML elements (<Token>x</Token>, the content
// in CDATA or after a comment too), and a form field named by one attribute
// and valued by another (<input name="__RequestVerificationToken"
// value="x">). Appends to spans.
void bare_member_values(std::string_view text, std::vector<Span>& spans) {
    // Values are read ahead of the scan; a bound on what is read keeps a
    // text made of unclosed values linear, and masks from there on instead.
    std::size_t budget = 8 * text.size();
    auto take = [&](std::size_t from, Span value) {
        if (budget == 0) {
            spans.emplace_back(from, text.size());
            return false;
        }
        budget -= std::min(budget, value.second - from);
        if (value.first < value.second) spans.push_back(value);
        return true;
    };
    std::size_t closing = 0;  // the first '>' at or after the tag being read
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':' || c == '=') {
            const std::string_view name = bare_name_before(text, i);
            if (name.empty() || !is_secret_name(name)) continue;
            // A key or a header field begins a line or follows the brace or
            // comma before it; a word before a colon in a sentence is neither.
            if (c == ':') {
                std::size_t before = static_cast<std::size_t>(name.data() - text.data());
                while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
                if (before > 0 && std::string_view("\r\n{[(,;").find(text[before - 1]) == none) continue;
            }
            if (!take(i, c == ':' ? value_after(text, i) : value_after_equals(text, i))) return;
        } else if (c == '<' && i + 1 < text.size() && is_name_character(text[i + 1])) {
            // A tag ends at the first '>' after it; tags that share it (a
            // text of unclosed tags) are read against the budget too.
            if (closing <= i) closing = std::min(text.find('>', i), text.size());
            if (closing == text.size()) continue;  // not a tag: "a<b" in a sentence
            const std::size_t end = closing + 1;
            if (budget == 0) {
                spans.emplace_back(i, text.size());
                return;
            }
            budget -= std::min(budget, end - i);
            std::size_t name_end = i + 1;
            while (name_end < end && (is_name_character(text[name_end]) || text[name_end] == ':')) ++name_end;
            std::string_view name = text.substr(i + 1, name_end - i - 1);
            if (const std::size_t colon = name.rfind(':'); colon != none) name.remove_prefix(colon + 1);  // a namespace
            if (text[end - 2] != '/' && is_secret_name(name)) {
                if (!take(i, element_value(text, end))) return;
            }
            // A field named by its name, id or property attribute: the value
            // or content attribute holds its value.
            const std::string_view tag = text.substr(i, end - i);
            bool secret_field = false;
            for (std::string_view naming : {" name=", " id=", " property=", " key="}) {
                const std::size_t at = tag.find(naming);
                if (at == none) continue;
                const Span value = value_after_equals(tag, at + naming.size() - 1);
                secret_field = secret_field || is_secret_name(tag.substr(value.first, value.second - value.first));
            }
            if (!secret_field) continue;
            for (std::string_view valued : {" value=", " content="}) {
                const std::size_t at = tag.find(valued);
                if (at == none) continue;
                const Span value = value_after_equals(tag, at + valued.size() - 1);
                if (!take(i, {i + value.first, i + value.second})) return;
            }
        }
    }
}

}  // namespace

std::vector<Span> secret_member_values(std::string_view text) {
    std::vector<Span> spans;
    if (text.find_first_of(":=<") == none) return spans;
    bare_member_values(text, spans);
    if (text.find(':') == none) return spans;
    if (text.find('\'') != none) single_quoted_member_values(text, spans);
    if (text.find('"') == none) return spans;
    // The quotation marks met last: of any kind, and those not escaped.
    std::size_t last_quote = none;
    std::size_t quote_before = none;
    std::size_t last_open = none;
    std::size_t open_before = none;
    bool last_quote_escaped = false;
    bool after_quote = false;  // only blanks since the last quotation mark
    std::size_t backslashes = 0;
    // Values are read ahead of the scan; a text made to send every read to
    // its end is masked from the value on instead of read again and again.
    std::size_t budget = 8 * text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++backslashes;
            after_quote = false;
            continue;
        }
        if (c == '"') {
            last_quote_escaped = backslashes % 2 == 1;
            quote_before = last_quote;
            last_quote = i;
            if (!last_quote_escaped) {
                open_before = last_open;
                last_open = i;
            }
            after_quote = true;
        } else if (c == ':') {
            if (after_quote) {
                // The name: from the quotation mark before, an escaped one for
                // an escaped closing mark (JSON quoted in a string).
                std::size_t start = 0;
                std::size_t end = last_quote;
                if (last_quote_escaped) {
                    --end;
                    if (quote_before != none) start = quote_before + 1;
                } else if (open_before != none) {
                    start = open_before + 1;
                }
                start = std::min(start, end);
                if (is_secret_name(decode_plain(text.substr(start, end - start)))) {
                    if (budget == 0) {
                        spans.emplace_back(i + 1, text.size());
                        return spans;
                    }
                    const Span value = value_after(text, i);
                    budget -= std::min(budget, value.second - i);
                    if (value.first < value.second) spans.push_back(value);
                }
            }
            after_quote = false;
        } else if (!is_blank(c)) {
            after_quote = false;
        }
        backslashes = 0;
    }
    return spans;
}

std::string mask_unchanged_text(std::string_view text, const SpellingSearch& search, bool cut) {
    std::vector<Span> spans = secret_member_values(text);
    std::vector<Span> spellings = search.find(text, cut);
    spans.insert(spans.end(), spellings.begin(), spellings.end());
    if (spans.empty()) return std::string(text);
    return replace_spans(text, std::move(spans));
}

namespace {

// The text with the escapes of a failure text's quoting undone (\xNN for a
// byte, \a, \v and \UNNNNNNNN besides what JSON has): how the program
// itself writes a peer's value it quotes. A backslash that begins no escape
// stands for itself.
std::string unquote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char kind = text[i + 1];
        std::uint32_t value = 0;
        const char* simple = nullptr;
        switch (kind) {
            case 'a': simple = "\a"; break;
            case 'b': simple = "\b"; break;
            case 'f': simple = "\f"; break;
            case 'n': simple = "\n"; break;
            case 'r': simple = "\r"; break;
            case 't': simple = "\t"; break;
            case 'v': simple = "\v"; break;
            case '\\': simple = "\\"; break;
            case '"': simple = "\""; break;
            default: break;
        }
        if (simple != nullptr) {
            out += simple;
            ++i;
        } else if (kind == 'x' && read_hex(text, i + 2, 2, value)) {
            out += static_cast<char>(value);
            i += 3;
        } else if (kind == 'u' && read_hex(text, i + 2, 4, value)) {
            utf8::append(out, value);
            i += 5;
        } else if (kind == 'U' && read_hex(text, i + 2, 8, value) && value <= 0x10FFFF) {
            utf8::append(out, value);
            i += 9;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string mask_peer_text(std::string_view text, std::span<const Span> peer_text, const SpellingSearch& search) {
    std::vector<Span> spans;
    for (const Span& range : peer_text) {
        if (range.first >= range.second || range.second > text.size()) continue;
        const std::string_view value = text.substr(range.first, range.second - range.first);
        const std::vector<Span> found = search.find(value);
        for (const Span& one : found) spans.emplace_back(range.first + one.first, range.first + one.second);
        // A quoted body (a reply without a status line) or a quoted address
        // holds secret-named members as a reply that is not JSON does.
        for (const Span& one : secret_member_values(value))
            spans.emplace_back(range.first + one.first, range.first + one.second);
        // A secret whose bytes the quoting wrote as escapes (a control byte,
        // a byte outside UTF-8) shows only once they are undone: then the
        // whole quoted value is masked.
        if (value.find('\\') != std::string_view::npos && search.find(unquote(value)).size() > found.size())
            spans.push_back(range);
    }
    if (spans.empty()) return std::string(text);
    return replace_spans(text, std::move(spans));
}

}  // namespace tavrolin
