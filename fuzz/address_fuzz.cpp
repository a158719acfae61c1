// The password of a service address never shows: for any -addr holding
// user:password@ (a password of at least 6 bytes), neither the service line
// nor any failure text made from the address holds the password as typed,
// with its escapes decoded, or quoted as a failure text quotes it, but where
// the program's own words spell it by themselves.
//
// The input: four lines, the scheme part ("https://", "//", "u:", nothing),
// the user, the password and the rest of the address. The user and the
// password lose "/", "?" and "#" (they would end the user information) and
// the password its "*" (the mask's own bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quote.h"
#include "url.h"

using namespace tavrolin;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string_view next_line(std::string_view& input) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    return line;
}

std::string without(std::string_view text, std::string_view dropped) {
    std::string kept;
    for (char c : text) {
        if (dropped.find(c) == std::string_view::npos) kept += c;
    }
    return kept;
}

// A scheme and "//", "//" alone, a scheme and a colon, or nothing.
bool is_scheme_part(std::string_view text) {
    if (text.empty() || text == "//") return true;
    std::string_view scheme = text;
    if (scheme.ends_with("://")) scheme.remove_suffix(3);
    else if (scheme.ends_with(':')) scheme.remove_suffix(1);
    else return false;
    if (scheme.empty()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = scheme[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escapes decoded where they are well-formed.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string quoted_inside(std::string_view text) {
    const std::string quoted = quote(text);
    return quoted.substr(1, quoted.size() - 2);
}

// The parser's own words in its messages: a password that they spell by
// themselves shows nothing of what the user typed.
constexpr std::string_view parser_words[] = {
    "parse ", "invalid URL escape ", "invalid character ", " in host name", "missing protocol scheme",
    "missing ']' in host", "invalid port ", " after host", "net/url: invalid userinfo",
    "net/url: invalid control character in URL", "first path segment in URL cannot contain colon",
};

// The service line, and what a failure text can carry: the parser's message,
// or the URL written back with the host, port and scheme the causes name.
std::vector<std::string> shown_texts(const std::string& address) {
    std::vector<std::string> shown{url::display_address(address)};
    const url::ParseResult parsed = url::parse(address + "/api/Authorize");
    if (!parsed.ok) {
        shown.push_back(parsed.error);
    } else {
        shown.push_back(quote(url::redacted(parsed.url)));
        shown.push_back(url::hostname(parsed.url));
        shown.push_back(url::port(parsed.url));
        shown.push_back(quote(parsed.url.scheme));
    }
    return shown;
}

// Another password that the parser treats the same way: its letters and
// digits turned to 'Z' but for the two after a '%', the rest kept.
std::string same_kind(std::string_view password) {
    std::string other(password);
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (other[i] == '%') {
            i += 2;
            continue;
        }
        const char c = other[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) other[i] = 'Z';
    }
    return other;
}

std::size_t occurrences(std::string_view text, std::string_view spelling) {
    std::size_t count = 0;
    for (std::size_t at = text.find(spelling); at != std::string_view::npos; at = text.find(spelling, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string scheme_part(next_line(input));
    if (!is_scheme_part(scheme_part)) scheme_part.clear();
    const std::string user = without(next_line(input), "/?#");
    const std::string password = without(next_line(input), "/?#*");
    const std::string_view rest = input;
    if (password.size() < 6) return 0;

    const std::string address = scheme_part + user + ":" + password + "@" + std::string(rest);
    std::vector<std::string> spellings{password, quoted_inside(password)};
    if (const std::string decoded = percent_decoded(password); decoded.size() >= 6) {
        spellings.push_back(decoded);
        spellings.push_back(quoted_inside(decoded));
    }
    // The address around the password, and the texts made of it with another
    // password, must not spell it by themselves (a user name that is the
    // password, or a host that spells it after the words of a failure): then
    // nothing could hide it.
    const std::string around = scheme_part + user + ":***@" + std::string(rest) + "/api/Authorize";
    std::vector<std::string> innocent = shown_texts(scheme_part + user + ":" + std::string(password.size(), 'Z') + "@" +
                                                    std::string(rest));
    for (const std::string& text : {around, percent_decoded(around), quote(around), quote(percent_decoded(around))})
        innocent.push_back(text);
    innocent.push_back("parse " + quote(around) + ": ");  // the failure's own words around the address
    for (std::string_view words : parser_words) innocent.emplace_back(words);
    for (const std::string& text : innocent) {
        for (const std::string& spelling : spellings) {
            if (text.find(spelling) != std::string::npos) return 0;
        }
    }

    // The program's own words are never masked, and the address is shown
    // with "***": a spelling may stand in a text only where the same text
    // made with another password of the same kind holds it too (the words
    // of a failure and the address around the password spell it by
    // themselves, as "Authorize\": net/url" spells "rize\": net").
    const std::vector<std::string> shown = shown_texts(address);
    const std::vector<std::string> shown_other =
        shown_texts(scheme_part + user + ":" + same_kind(password) + "@" + std::string(rest));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (const std::string& spelling : spellings) {
            const std::size_t found = occurrences(shown[i], spelling);
            require(found == 0 || (i < shown_other.size() && found <= occurrences(shown_other[i], spelling)));
        }
    }
    return 0;
}
