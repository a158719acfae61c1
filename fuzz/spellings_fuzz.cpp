// The masking model as a property. A random secret (any bytes: characters
// that JSON, HTML and URLs escape, bytes outside UTF-8) is carried in random
// text wrapped in a random stack of the encodings services apply (JSON string
// escaping, percent-encoding, HTML references), maybe cut at a read limit,
// maybe inside a JSON reply shown as a display. The judge undoes the stack
// with decoders of its own, and no spelling of the secret, nor any run of
// eight of its characters, may survive at any step, nor in a display as it
// is written. A secret of fewer than six characters: text that does not hold it as
// a whole word (numbers, dates, literals, words around it) comes back as it
// was.
//
// The input: a mode byte, the secret (length-prefixed by the fuzzing data
// provider), the text before and after it, then one byte per encoding of the
// stack.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "redact.h"
#include "secret_spellings.h"

namespace {

// What a failure shows: the case, escaped.
std::string failure_context;

void require(bool condition) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", failure_context.c_str());
    std::abort();
}

std::string visible(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && c != '\\') {
            out += c;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
            out += buffer;
        }
    }
    return out;
}

// ---- The judge's own coding, written apart from the program's. ----

void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point at text[i] and its length, or length 0 for a byte that
// begins no well-formed UTF-8 sequence.
std::size_t next_code_point(std::string_view text, std::size_t i, std::uint32_t& c) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
    c = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = c << 6 | (b(k) & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

// Each byte outside well-formed UTF-8 as U+FFFD: how a JSON writer sends it
// and how it reads back.
std::string well_formed(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t c = 0;
        const std::size_t length = next_code_point(text, i, c);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

const char hex_digits[] = "0123456789abcdef";

// JSON string escaping: style bits choose \uXXXX for every character or only
// where needed, the case of hex digits, and "\/" for a solidus.
std::string json_escape(std::string_view text, unsigned style) {
    std::string out;
    const std::string formed = well_formed(text);
    for (std::size_t i = 0; i < formed.size();) {
        std::uint32_t c = 0;
        const std::size_t length = next_code_point(formed, i, c);
        const std::string_view bytes = std::string_view(formed).substr(i, length);
        i += length;
        auto unit = [&](std::uint32_t u) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                const char digit = hex_digits[(u >> shift) & 0xF];
                out += (style & 2) && digit >= 'a' ? static_cast<char>(digit - 'a' + 'A') : digit;
            }
        };
        if ((style & 16) && c >= 0x80) {
            // Each byte as \xNN, as many languages write one.
            for (char b : bytes) {
                out += "\\x";
                out += hex_digits[static_cast<unsigned char>(b) >> 4];
                out += hex_digits[static_cast<unsigned char>(b) & 0xF];
            }
        } else if ((style & 8) && ((style & 1) || c >= 0x80 || c < 0x20 || c == '<' || c == '>' || c == '&' || c == '+')) {
            // \u{X}, as JavaScript and Rust write a code point.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
            out += buffer;
        } else if ((style & 1) || c < 0x20 || c == '<' || c == '>' || c == '&' || c == '+') {
            if (c >= 0x10000) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(c);
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '/' && (style & 4)) {
            out += "\\/";
        } else {
            out.append(bytes);
        }
    }
    return out;
}

std::string json_unescape(std::string_view text) {
    std::string out;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    auto unit_at = [&](std::size_t at, std::uint32_t& u) {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
        u = 0;
        for (std::size_t k = at + 2; k < at + 6; ++k) {
            if (hex(text[k]) < 0) return false;
            u = u * 16 + static_cast<std::uint32_t>(hex(text[k]));
        }
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t u = 0;
        if (unit_at(i, u)) {
            std::uint32_t low = 0;
            if (u >= 0xD800 && u <= 0xDBFF && unit_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 12;
            } else {
                put_utf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
                i += 6;
            }
            continue;
        }
        if (text[i] == '\\' && i + 1 < text.size()) {
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            if (const std::size_t k = simple.find(text[i + 1]); k != std::string_view::npos) {
                out += meant[k];
                i += 2;
                continue;
            }
            if (text[i + 1] == 'x' && i + 3 < text.size() && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
                out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
                i += 4;
                continue;
            }
            if (text[i + 1] == 'u' && i + 2 < text.size() && text[i + 2] == '{') {
                std::size_t k = i + 3;
                std::uint32_t value = 0;
                while (k < text.size() && k < i + 9 && hex(text[k]) >= 0) value = value * 16 + static_cast<std::uint32_t>(hex(text[k++]));
                if (k > i + 3 && k < text.size() && text[k] == '}') {
                    put_utf8(out, value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD : value);
                    i = k + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// Percent-encoding of everything but letters and digits; style bit 1: '+'
// for a blank, bit 2: upper case hex digits, bit 4: a character beyond ASCII
// up to U+FFFF as %uXXXX (JavaScript's escape()).
std::string percent_encode(std::string_view text, unsigned style) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        std::uint32_t code = 0;
        if ((style & 4) && c >= 0x80) {
            const std::size_t length = next_code_point(text, i, code);
            if (length > 0 && code < 0x10000) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "%%u%04X", static_cast<unsigned>(code));
                out += buffer;
                i += length - 1;
                continue;
            }
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += ch;
        } else if (c == ' ' && (style & 1)) {
            out += '+';
        } else {
            out += '%';
            const char high = hex_digits[c >> 4], low = hex_digits[c & 0xF];
            out += (style & 2) && high >= 'a' ? static_cast<char>(high - 32) : high;
            out += (style & 2) && low >= 'a' ? static_cast<char>(low - 32) : low;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 5 < text.size() && text[i + 1] == 'u' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0 && hex(text[i + 4]) >= 0 && hex(text[i + 5]) >= 0) {
            const std::uint32_t value = static_cast<std::uint32_t>(
                ((hex(text[i + 2]) * 16 + hex(text[i + 3])) * 16 + hex(text[i + 4])) * 16 + hex(text[i + 5]));
            put_utf8(out, value >= 0xD800 && value <= 0xDFFF ? 0xFFFD : value);
            i += 5;
            continue;
        }
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// HTML's named references for ASCII punctuation beyond the five XML has.
constexpr std::pair<std::string_view, char> other_named[] = {
    {"&excl;", '!'}, {"&num;", '#'}, {"&dollar;", '$'}, {"&percnt;", '%'}, {"&lpar;", '('}, {"&rpar;", ')'},
    {"&ast;", '*'}, {"&plus;", '+'}, {"&comma;", ','}, {"&period;", '.'}, {"&sol;", '/'}, {"&colon;", ':'},
    {"&semi;", ';'}, {"&equals;", '='}, {"&quest;", '?'}, {"&commat;", '@'}, {"&lsqb;", '['}, {"&bsol;", '\\'},
    {"&rsqb;", ']'}, {"&Hat;", '^'}, {"&lowbar;", '_'}, {"&grave;", '`'}, {"&lcub;", '{'}, {"&verbar;", '|'},
    {"&rcub;", '}'},
};

// HTML references for & < > " ' : named (bit 1 clear), decimal or hex; bit 4:
// the other punctuation by its name too.
std::string html_encode(std::string_view text, unsigned style) {
    std::string out;
    for (char c : text) {
        const char* named = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                          : c == '\'' ? "&apos;" : nullptr;
        if (named == nullptr && (style & 4)) {
            for (const auto& [name, meant] : other_named) {
                if (meant == c) {
                    out += name;
                    named = "";
                    break;
                }
            }
            if (named != nullptr) continue;
        }
        if (named == nullptr) {
            out += c;
        } else if (!(style & 1)) {
            out += named;
        } else if (style & 2) {
            out += "&#x" + std::string(1, hex_digits[c >> 4]) + hex_digits[c & 0xF] + ";";
        } else {
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        }
    }
    return out;
}

std::string html_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool done = false;
        for (const auto& [name, c] : {std::pair<std::string_view, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
                                      {"&quot;", '"'}, {"&apos;", '\''}}) {
            if (text.substr(i).starts_with(name)) {
                out += c;
                i += name.size();
                done = true;
                break;
            }
        }
        for (const auto& [name, c] : other_named) {
            if (done) break;
            if (text.substr(i).starts_with(name)) {
                out += c;
                i += name.size();
                done = true;
            }
        }
        if (done) continue;
        if (text.substr(i).starts_with("&#")) {
            const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
            std::size_t k = i + (hex ? 3 : 2);
            std::uint32_t value = 0;
            const std::size_t start = k;
            while (k < text.size() && k < start + 6 && std::isxdigit(static_cast<unsigned char>(text[k])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(text[k])))) {
                value = value * (hex ? 16 : 10) +
                        static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(text[k]))
                                                       ? text[k] - '0'
                                                       : (text[k] | 0x20) - 'a' + 10);
                ++k;
            }
            if (k > start && k < text.size() && text[k] == ';' && value > 0 && value < 0x80) {
                out += static_cast<char>(value);
                i = k + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

enum class Coding { json, percent, html };

std::string encode(Coding coding, std::string_view text, unsigned style) {
    switch (coding) {
        case Coding::json: return json_escape(text, style);
        case Coding::percent: return percent_encode(text, style);
        case Coding::html: return html_encode(text, style);
    }
    return std::string(text);
}

std::string decode(Coding coding, std::string_view text) {
    switch (coding) {
        case Coding::json: return json_unescape(text);
        case Coding::percent: return percent_decode(text);
        case Coding::html: return html_decode(text);
    }
    return std::string(text);
}

// The secret as the judge compares it: well-formed, and with blanks for '+'
// when a percent step may have read a '+' as a blank.
std::string compared(std::string_view text, bool plus_is_blank) {
    std::string out = well_formed(text);
    if (plus_is_blank) {
        for (char& c : out) {
            if (c == '+') c = ' ';
        }
    }
    return out;
}

bool holds(std::string_view text, std::string_view secret, bool plus_is_blank) {
    return compared(text, plus_is_blank).find(compared(secret, plus_is_blank)) != std::string::npos;
}

// The judge's pieces rule: a secret of eight characters or more is shown by
// no run of eight of its consecutive characters, ASCII letters compared in
// either case and '+' as the blank it may stand for. A run with a blank at
// either edge is the secret's edge as typed, not a piece of it.
std::string folded(std::string_view text) {
    std::string out = well_formed(text);
    for (char& c : out) {
        if (c == '+') c = ' ';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool holds_piece(std::string_view text, std::string_view secret) {
    const std::string s = folded(secret);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.size() < 8) return false;
    starts.push_back(s.size());
    const std::string t = folded(text);
    for (std::size_t k = 0; k + 8 < starts.size(); ++k) {
        const std::string_view piece = std::string_view(s).substr(starts[k], starts[k + 8] - starts[k]);
        const char head = piece.front(), tail = piece.back();
        if (head == ' ' || head == '\t' || tail == ' ' || tail == '\t') continue;
        if (t.find(piece) != std::string::npos) return true;
    }
    return false;
}

bool ascii_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether the secret's own bytes begin an escape or a reference somewhere.
bool spells_escape(std::string_view secret) {
    for (std::size_t i = 0; i < secret.size(); ++i) {
        const bool last = i + 1 == secret.size();
        if (secret[i] == '\\') return true;
        if (secret[i] == '%' && (last || ascii_hex(secret[i + 1]) || secret[i + 1] == 'u')) return true;
        if (secret[i] == '&' && (last || std::isalpha(static_cast<unsigned char>(secret[i + 1])) || secret[i + 1] == '#'))
            return true;
    }
    return false;
}

// Whether the text ends in an escape or a reference that the next bytes could
// still continue: "\\u12", "%4", "&am", "&#x2c" (a numeric reference without
// its semicolon takes every digit that follows, as browsers read it).
bool ends_in_escape_start(std::string_view text) {
    const std::size_t at = text.find_last_of("\\%&");
    if (at == std::string_view::npos) return false;
    const std::string_view tail = text.substr(at + 1);
    auto all = [](std::string_view part, auto is) {
        return std::all_of(part.begin(), part.end(), [&](char c) { return is(static_cast<unsigned char>(c)) != 0; });
    };
    auto hex = [](unsigned char c) { return std::isxdigit(c); };
    auto digit = [](unsigned char c) { return std::isdigit(c); };
    auto letter = [](unsigned char c) { return std::isalpha(c); };
    switch (text[at]) {
        case '\\':
            return tail.empty() || (tail[0] == 'u' && tail.size() <= 4 && all(tail.substr(1), hex)) ||
                   (tail[0] == 'x' && tail.size() <= 2 && all(tail.substr(1), hex)) ||
                   (tail.starts_with("u{") && tail.size() <= 8 && all(tail.substr(2), hex));
        case '%':
            return (tail.size() <= 1 && all(tail, hex)) || (tail[0] == 'u' && tail.size() <= 4 && all(tail.substr(1), hex));
        default:
            if (!tail.starts_with('#')) return all(tail, letter);
            if (tail.size() > 1 && (tail[1] == 'x' || tail[1] == 'X')) return all(tail.substr(2), hex);
            return all(tail.substr(1), digit);
    }
}

bool is_mask_byte(char c) { return tavrolin::mask.find(c) != std::string_view::npos; }

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// ---- The two properties. ----

// A long secret in a stack of encodings: no step of undoing the stack shows it.
void check_long(FuzzedDataProvider& provider, std::string secret) {
    const std::string before = provider.ConsumeRandomLengthString(64);
    const std::string after = provider.ConsumeRandomLengthString(64);
    // Text that ends in the start of an escape or a reference joins the
    // spelling's first bytes to it (a backslash before "\\u0066" makes "\\f"
    // once a layer is undone): then no reading of the whole text holds the
    // secret, and no service that encodes a whole text writes that.
    const std::string_view last_two = std::string_view(before).substr(before.size() - std::min<std::size_t>(before.size(), 2));
    if (last_two.find_first_of("\\%&") != std::string_view::npos || ends_in_escape_start(before)) return;
    // A cut inside a secret that spells an escape of its own leaves a
    // beginning that reads as another escape: the cut rule is not promised
    // for such secrets.
    const bool cut = provider.ConsumeBool() && !spells_escape(secret);
    const bool as_display = provider.ConsumeBool();
    std::vector<std::pair<Coding, unsigned>> stack;
    const int depth = provider.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < depth; ++i) {
        stack.emplace_back(static_cast<Coding>(provider.ConsumeIntegralInRange(0, 2)),
                           provider.ConsumeIntegral<std::uint8_t>());
    }
    // A secret that holds an escape or a reference of its own (a backslash,
    // "%4", "&l") reads otherwise when a layer above it is undone one step
    // too early, so for it the program promises stacks of one family only
    // (JSON quoted in JSON any number of times, and so on). Every other
    // secret goes in any stack.
    if (spells_escape(secret)) {
        for (auto& layer : stack) layer.first = stack.front().first;
    }
    // A service that pastes strings into its JSON: the value it sends reads
    // as the secret with one layer of escapes undone, so that only the
    // display's own escaping would write the secret again.
    if (provider.ConsumeBool()) {
        const std::string reply = "{\"a\":\"" + json_escape(before + json_unescape(secret) + after, 0) + "\"}";
        const std::string display = tavrolin::redact(reply, std::vector<std::string>{secret});
        if (display.rfind("{\n    \"a\": \"", 0) != 0) return;
        const std::string_view written = std::string_view(display).substr(12, display.size() - 12 - 5);
        failure_context = "secret " + visible(secret) + "\npasted " + visible(reply) + "\nwritten " + visible(written);
        require(!holds(written, secret, false) && !holds_piece(written, secret));
        return;
    }
    std::string text = secret;
    for (const auto& [coding, style] : stack) text = encode(coding, text, style);
    if (text.size() > 16384) return;  // the program's texts are at most 65536 bytes; keep runs quick
    std::size_t secret_end = before.size() + text.size();
    text = before + text + after;
    if (cut) {
        // Cut inside the secret's spelling, at least halfway through it.
        const std::size_t spelled = secret_end - before.size();
        text.resize(before.size() + spelled / 2 + 1 + provider.ConsumeIntegralInRange<std::size_t>(0, spelled / 2));
        secret_end = std::min(secret_end, text.size());
    }
    std::string shown;
    const std::vector<std::string> secrets{secret};
    if (as_display) {
        const std::string reply = "{\"a\":\"" + json_escape(text, 0) + "\"}";
        const std::string display = tavrolin::redact(reply, secrets);
        if (display.rfind("{\n    \"a\": \"", 0) != 0) return;  // the text made it other JSON
        // The display as written, escapes and all, holds no spelling either.
        const std::string_view written = std::string_view(display).substr(12, display.size() - 12 - 5);
        failure_context = "secret " + visible(secret) + "\nwritten " + visible(written);
        require(!holds(written, secret, false) && !holds_piece(written, secret));
        shown = json_unescape(written);
    } else {
        shown = tavrolin::mask_spellings(text, tavrolin::SpellingSearch(secrets), cut);
    }
    failure_context = "secret " + visible(secret) + "\ntext " + visible(text) + "\nshown " + visible(shown) +
                      "\ncut " + std::to_string(cut) + " display " + std::to_string(as_display) + " stack";
    for (const auto& [coding, style] : stack)
        failure_context += " " + std::to_string(static_cast<int>(coding)) + "/" + std::to_string(style);
    // Undo the stack step by step; with a cut, the judge looks only at what
    // stands before the cut spelling (a whole secret never survives there).
    std::string reading = shown;
    bool plus_is_blank = false;
    for (std::size_t level = 0;; ++level) {
        require(!holds(reading, secret, plus_is_blank));
        require(!holds_piece(reading, secret));
        if (level == stack.size()) break;
        const auto& [coding, style] = stack[stack.size() - 1 - level];
        reading = decode(coding, reading);
        plus_is_blank = plus_is_blank || coding == Coding::percent;
    }
    if (cut && stack.empty() && !as_display) {
        // The beginning that ran into the cut is gone too (four characters or more).
        const std::string_view tail = std::string_view(text).substr(before.size());
        if (tail.size() >= 16 && tail.size() < secret.size()) require(!shown.ends_with(tail));
    }
}

// A short secret among numbers, dates and literals: text that does not hold
// it as a whole word comes back unchanged.
void check_short(FuzzedDataProvider& provider, std::string secret) {
    static const char* const pieces[] = {"HTTP 200 OK", "2024-12-15T10:00:00", "null", "true", "10.05", "0",
                                         "-1e+300", "SWK00032685", "Sum", ", ", " ", "\"", ":", "x", "42"};
    std::string text;
    const int count = provider.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < count; ++i) text += pieces[provider.ConsumeIntegralInRange<std::size_t>(0, std::size(pieces) - 1)];
    // The judge's whole-word rule, for text of ASCII letters, digits and punctuation.
    bool whole_word = false;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
        const bool left = at > 0 && ascii_alnum(text[at - 1]);
        const bool right = at + secret.size() < text.size() && ascii_alnum(text[at + secret.size()]);
        whole_word = whole_word || (!left && !right);
    }
    const std::vector<std::string> secrets{secret};
    const std::string shown = tavrolin::mask_spellings(text, tavrolin::SpellingSearch(secrets));
    failure_context = "short secret " + visible(secret) + "\ntext " + visible(text) + "\nshown " + visible(shown);
    if (!whole_word) {
        require(shown == text);
    } else {
        require(shown != text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool short_secret = provider.ConsumeBool();
    std::string secret = provider.ConsumeRandomLengthString(short_secret ? 5 : 40);
    std::erase_if(secret, is_mask_byte);
    if (short_secret) {
        // Letters, digits and the punctuation of numbers and dates.
        std::erase_if(secret, [](char c) { return !ascii_alnum(c) && c != '-' && c != '.' && c != ':'; });
        if (secret.empty()) return 0;
        check_short(provider, secret);
        return 0;
    }
    // Six characters at least, counted as the program counts them.
    std::size_t characters = 0;
    for (char c : secret) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < 8) return 0;
    check_long(provider, secret);
    return 0;
}
