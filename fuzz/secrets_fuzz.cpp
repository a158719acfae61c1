// The safety invariant of the answer line: whatever the reply and whatever the
// known secrets (password, API key, token: at least 6 characters, a letter
// among them, none of the mask's bytes), a line for a reply that is not JSON
// shows none of the secrets in any spelling a JSON string can give them (read
// back with the escapes resolved wherever they stand), nor any run of eight
// characters of one, and keeps no string value of a secret-named member; a
// line that is a display reads as JSON, no string, name or number of it holds
// a secret in such a spelling or a run of eight of its characters, no string
// as written (escapes and all) holds one, and it reads back with the mask
// under every member whose name the masking rule selects.
//
// The input: three secrets (length-prefixed by the fuzzing data provider),
// then the reply text, in which the bytes 01, 02 and 03 stand for the secrets
// as they are, 04, 05 and 06 followed by a style byte for the secrets spelled
// with escapes (the style's bits choose, character by character, the bytes or
// an escape, and lower or upper case hex digits), and 07 followed by a byte
// for a member "<secret name>":"<value>", so that they are easy to place
// anywhere.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "redact.h"
#include "signin.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_mask_byte(char c) { return tavrolin::mask.find(c) != std::string_view::npos; }

// Characters as the masking counts them: every byte but a continuation byte.
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool usable(std::string_view secret) {
    bool letter = false;
    for (char c : secret) {
        if (is_mask_byte(c)) return false;
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return characters(secret) >= 6 && letter;
}

// Makes any bytes into a secret of the kind the program knows.
std::string as_secret(std::string bytes) {
    std::erase_if(bytes, is_mask_byte);
    if (!usable(bytes + "x")) bytes += 'k';
    while (characters(bytes) < 6) bytes += 'x';
    return bytes;
}

std::string read_as_string(std::string_view text);
std::string well_formed(std::string_view text);

// The pieces rule as the judge reads it: a secret of eight characters or
// more is shown by no run of eight of its consecutive characters (ASCII
// letters in either case, '+' as a blank, ill-formed bytes as U+FFFD; a run
// with a blank at either edge is no piece).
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
        if (piece.front() == ' ' || piece.front() == '\t' || piece.back() == ' ' || piece.back() == '\t') continue;
        if (t.find(piece) != std::string::npos) return true;
    }
    return false;
}

void require_none_shown(std::string_view line, const std::vector<std::string>& secrets) {
    const std::string read = read_as_string(line);
    for (const std::string& secret : secrets) {
        if (!usable(secret)) continue;
        // The reading puts U+FFFD for each ill-formed byte, so the secret is
        // looked for there in the same form: a cut sequence at its end must
        // not match the beginning of a U+FFFD.
        if (line.find(secret) == std::string_view::npos && read.find(well_formed(secret)) == std::string::npos &&
            !holds_piece(line, secret) && !holds_piece(read, secret))
            continue;
        std::fprintf(stderr, "secret");
        for (char c : secret) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
        std::fprintf(stderr, "\nshown in");
        for (char c : line) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
        std::fprintf(stderr, "\n");
        std::abort();
    }
}

// Every member that the rule selects holds the mask.
void require_masked(const tavrolin::json::Value& root) {
    std::vector<const tavrolin::json::Value*> pending{&root};
    while (!pending.empty()) {
        const tavrolin::json::Value* value = pending.back();
        pending.pop_back();
        for (const tavrolin::json::Value& element : value->elements) pending.push_back(&element);
        for (const tavrolin::json::Member& member : value->members) {
            if (tavrolin::is_secret_name(member.name)) {
                require(member.value.kind == tavrolin::json::Kind::String && member.value.text == tavrolin::mask);
            } else {
                pending.push_back(&member.value);
            }
        }
    }
}

// Appends the character at text[i], or U+FFFD for an ill-formed byte, and
// steps past it. Well-formed UTF-8 only: no overlong forms, surrogates or code
// points beyond U+10FFFF.
void append_well_formed(std::string& out, std::string_view text, std::size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (c >= 0x80) {
        auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            if (i + k >= text.size()) return false;
            const auto b = static_cast<unsigned char>(text[i + k]);
            return b >= lo && b <= hi;
        };
        if (c >= 0xC2 && c <= 0xDF && cont(1)) length = 2;
        else if (c == 0xE0 && cont(1, 0xA0) && cont(2)) length = 3;
        else if (c == 0xED && cont(1, 0x80, 0x9F) && cont(2)) length = 3;
        else if (c >= 0xE1 && c <= 0xEF && c != 0xED && cont(1) && cont(2)) length = 3;
        else if (c == 0xF0 && cont(1, 0x90) && cont(2) && cont(3)) length = 4;
        else if (c >= 0xF1 && c <= 0xF3 && cont(1) && cont(2) && cont(3)) length = 4;
        else if (c == 0xF4 && cont(1, 0x80, 0x8F) && cont(2) && cont(3)) length = 4;
        else length = 0;
    }
    if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
    } else {
        out.append(text.substr(i, length));
        i += length;
    }
}

// The text read the way a JSON string's contents are read, wherever it stands:
// written apart from the program's own reading, as the judge of it.
std::string read_as_string(std::string_view text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    auto unit_at = [&](std::size_t at, std::uint32_t& unit) {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
        unit = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            if (hex(text[i]) < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(hex(text[i]));
        }
        return true;
    };
    auto append = [](std::string& out, std::uint32_t c) {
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
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t unit = 0;
        if (unit_at(i, unit)) {
            std::uint32_t low = 0;
            if (unit >= 0xD800 && unit <= 0xDBFF && unit_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
                append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 12;
            } else {
                append(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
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
            // A byte as \xNN and a code point as \u{X..}, as other languages
            // write them.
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
                    append(out, value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD : value);
                    i = k + 1;
                    continue;
                }
            }
        }
        append_well_formed(out, text, i);
    }
    return out;
}

// The text with U+FFFD for each ill-formed byte, as the reading has it.
std::string well_formed(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) append_well_formed(out, text, i);
    return out;
}

// The secret spelled as a JSON string may spell it: each character as itself
// or as \u escapes (a pair for one beyond U+FFFF), a slash maybe as \/,
// as the bits of style choose.
std::string spelled(std::string_view secret, unsigned char style) {
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    std::string out;
    unsigned bit = 0;
    auto next_bit = [&]() { return (style >> (bit++ % 8)) & 1; };
    auto escape = [&](std::uint32_t unit) {
        const char* digits = next_bit() ? upper : lower;
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
    };
    for (std::size_t i = 0; i < secret.size();) {
        const auto c = static_cast<unsigned char>(secret[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + length > secret.size()) length = 1;
        bool well_formed = length == 1 ? c < 0x80 : true;
        for (std::size_t k = 1; k < length; ++k) well_formed = well_formed && (secret[i + k] & 0xC0) == 0x80;
        if (!well_formed || !next_bit()) {
            if (c == '/' && next_bit()) out += "\\/";
            else out.append(secret.substr(i, well_formed ? length : 1));
            i += well_formed ? length : 1;
            continue;
        }
        std::uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (secret[i + k] & 0x3F);
        if (code >= 0x10000) {
            escape(0xD800 + ((code - 0x10000) >> 10));
            escape(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            escape(code);
        }
        i += length;
    }
    return out;
}

bool is_json(std::string_view text) {
    const tavrolin::json::ReadResult read = tavrolin::json::read(text);
    return read.ok && tavrolin::json::numbers_convert(read.value);
}

// The value of every member 07 put in.
constexpr std::string_view member_value = "mbrV4lQz";
constexpr std::string_view member_names[] = {"Token", "password", "ApiKey", "access_token", "X-Api-Key", "pwd"};

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// No string, member name or number of a display holds a secret in any spelling.
void require_none_in_values(const tavrolin::json::Value& root, const std::vector<std::string>& secrets) {
    std::vector<const tavrolin::json::Value*> pending{&root};
    while (!pending.empty()) {
        const tavrolin::json::Value* value = pending.back();
        pending.pop_back();
        require_none_shown(value->text, secrets);
        for (const tavrolin::json::Value& element : value->elements) pending.push_back(&element);
        for (const tavrolin::json::Member& member : value->members) {
            require_none_shown(member.name, secrets);
            pending.push_back(&member.value);
        }
    }
}

// Each string of a display as it is written, escapes and all: the display
// must not rebuild a secret by writing a value that resembles it.
void require_none_written(std::string_view display, const std::vector<std::string>& secrets) {
    for (std::size_t i = 0; i < display.size(); ++i) {
        if (display[i] != '"') continue;
        std::size_t end = i + 1;
        while (end < display.size() && display[end] != '"') end += display[end] == '\\' ? 2 : 1;
        const std::string_view written = display.substr(i + 1, std::min(end, display.size()) - i - 1);
        for (const std::string& secret : secrets) {
            if (!usable(secret)) continue;
            if (written.find(secret) != std::string_view::npos || holds_piece(written, secret)) {
                std::fprintf(stderr, "written string holds a secret\n");
                std::abort();
            }
        }
        i = end;
    }
}

void check_line(std::string_view reply, const std::vector<std::string>& secrets, std::size_t members) {
    const std::string line = tavrolin::redact(reply, secrets);
    if (!is_json(reply)) {
        // Shown as it came: no spelling anywhere in the line.
        require_none_shown(line, secrets);
        // Only where the value stands for the members alone.
        if (members > 0 && count(reply, member_value) == members) require(line.find(member_value) == std::string::npos);
        return;
    }
    // A display is masked value by value, never in its own layout (a secret
    // "false," may stand where a literal and a comma meet): it reads as JSON,
    // none of its values holds a secret, and it holds the masks.
    const tavrolin::json::ReadResult again = tavrolin::json::read(line);
    require(again.ok);
    require_none_in_values(again.value, secrets);
    require_none_written(line, secrets);
    require_masked(again.value);
}

// The reader's message quotes at most one piece of the reply: the character
// it met ("invalid character 'x' <context>") or a number literal it rejected
// ("json: cannot unmarshal number 12.0 into ..."). The rest is the reader's
// own words: they come back unchanged, and the piece holds no secret.
void check_decoding_error(std::string_view error, const std::vector<std::string>& secrets) {
    const std::string shown = tavrolin::mask_decoding_error(error, secrets);
    constexpr std::string_view character = "invalid character ";
    constexpr std::string_view number = "json: cannot unmarshal number ";
    std::size_t head = 0;
    std::size_t tail = std::string_view::npos;
    if (error.starts_with(character)) {
        head = character.size();
        tail = error.find("' ", head + 1);
        if (tail != std::string_view::npos) ++tail;
    } else if (error.starts_with(number)) {
        head = number.size();
        tail = error.find(" into ", head);
    } else if (error.starts_with("json: cannot unmarshal ") || error == "unexpected end of JSON input") {
        require(shown == error);
        return;
    }
    if (tail == std::string_view::npos) {
        require_none_shown(shown, secrets);
        return;
    }
    const std::string_view after = error.substr(tail);
    require(shown.size() >= head + after.size() && shown.starts_with(error.substr(0, head)) && shown.ends_with(after));
    require_none_shown(std::string_view(shown).substr(head, shown.size() - head - after.size()), secrets);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> secrets;
    for (int i = 0; i < 3; ++i) secrets.push_back(as_secret(input.ConsumeRandomLengthString(24)));
    std::string reply;
    std::size_t members = 0;
    const std::string rest = input.ConsumeRemainingBytesAsString();
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const auto next = [&]() { return i + 1 < rest.size() ? static_cast<unsigned char>(rest[++i]) : 0u; };
        if (c >= 1 && c <= 3) {
            reply += secrets[static_cast<std::size_t>(c - 1)];
        } else if (c >= 4 && c <= 6) {
            reply += spelled(secrets[static_cast<std::size_t>(c - 4)], static_cast<unsigned char>(next()));
        } else if (c == 7) {
            const std::string_view name = member_names[next() % std::size(member_names)];
            reply += "\"";
            reply += name;
            reply += "\":\"";
            reply += member_value;
            reply += "\"";
            ++members;
        } else {
            reply += c;
        }
    }

    // A question: the password, the API key and the token of the run.
    check_line(reply, secrets, members);
    // The sign-in: the token is the one this reply brings, whatever it is.
    const tavrolin::SignInDecoding decoding = tavrolin::decode_sign_in(reply);
    check_line(reply, {secrets[0], secrets[1], decoding.reply.Data.Token}, members);
    // The lines about the reply: the reader's message.
    if (!decoding.ok) check_decoding_error(decoding.error, secrets);
    return 0;
}
