// URL parsing in the strict manner of the HTTP client whose failure texts the
// report reproduces: the same accepted forms, the same decoded fields and the
// same reasons, word for word.
#include "url.h"

#include <algorithm>
#include <optional>

#include "quote.h"

namespace tavrolin::url {

namespace {

// Which component a character is escaped or unescaped for: each allows a
// different set of characters to stand as themselves.
enum class Part { host, zone, path, user_password, fragment };

bool is_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned char hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool should_escape(unsigned char c, Part part) {
    if (is_alnum(c)) return false;
    if (part == Part::host || part == Part::zone) {
        // Sub-delimiters, the port colon, the IPv6 brackets and the few other
        // characters a host could not carry escaped (hosts escape only non-ASCII).
        switch (c) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
            case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
            case '"':
                return false;
            default: break;
        }
    }
    switch (c) {
        case '-': case '_': case '.': case '~':
            return false;
        case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?':
        case '@':
            switch (part) {
                case Part::path: return c == '?';  // the path is handled whole, so only '?' would cut it
                case Part::user_password: return c == '@' || c == '/' || c == '?' || c == ':';
                case Part::fragment: return false;
                default: break;
            }
            break;
        default: break;
    }
    if (part == Part::fragment) {
        switch (c) {
            case '!': case '(': case ')': case '*': return false;
            default: break;
        }
    }
    return true;
}

std::string escape(std::string_view text, Part part) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (should_escape(c, part)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct Decoded {
    std::optional<std::string> text;
    std::string reason;  // when !text
};

Decoded unescape(std::string_view s, Part part) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) {
                return {std::nullopt, "invalid URL escape " + quote(s.substr(i, 3))};
            }
            std::string_view escape_text = s.substr(i, 3);
            // A host escapes only non-ASCII bytes (and "%25" for an IPv6 zone).
            if (part == Part::host && hex_value(s[i + 1]) < 8 && escape_text != "%25") {
                return {std::nullopt, "invalid URL escape " + quote(escape_text)};
            }
            if (part == Part::zone) {
                // A zone may escape only what it could also spell directly, and the
                // blank that some systems put in zone names.
                unsigned char v = static_cast<unsigned char>(hex_value(s[i + 1]) << 4 | hex_value(s[i + 2]));
                if (escape_text != "%25" && v != ' ' && should_escape(v, Part::host)) {
                    return {std::nullopt, "invalid URL escape " + quote(escape_text)};
                }
            }
            i += 3;
        } else {
            if ((part == Part::host || part == Part::zone) && c < 0x80 && should_escape(c, part)) {
                return {std::nullopt, "invalid character " + quote(s.substr(i, 1)) + " in host name"};
            }
            ++i;
        }
    }
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            out += static_cast<char>(hex_value(s[i + 1]) << 4 | hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return {std::move(out), {}};
}

// A port part is empty or a colon followed by digits only.
bool valid_optional_port(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool has_control_byte(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// RFC 3986 user information, plus '@' (the last '@' ends it) and '%' (checked
// when decoding).
bool valid_userinfo(std::string_view text) {
    for (unsigned char c : text) {
        if (is_alnum(c)) continue;
        switch (c) {
            case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&':
            case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            case '%': case '@':
                continue;
            default:
                return false;
        }
    }
    return true;
}

// Outcome of one parsing step: empty reason means success.
using Reason = std::string;

// The scheme is [A-Za-z][A-Za-z0-9+.-]* before the first ':'; anything else
// means there is no scheme and the whole text is the rest.
Reason split_scheme(std::string_view text, std::string& scheme, std::string_view& rest) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return "missing protocol scheme";
            scheme.assign(text.substr(0, i));
            rest = text.substr(i + 1);
            return {};
        }
        break;
    }
    scheme.clear();
    rest = text;
    return {};
}

Reason parse_host(std::string_view text, std::string& host) {
    if (!text.empty() && text[0] == '[') {
        size_t close = text.rfind(']');
        if (close == std::string_view::npos) return "missing ']' in host";
        std::string_view colon_port = text.substr(close + 1);
        if (!valid_optional_port(colon_port)) return "invalid port " + quote(colon_port) + " after host";
        // An IPv6 zone, introduced by "%25", may escape more than a host may.
        size_t zone = text.substr(0, close).find("%25");
        if (zone != std::string_view::npos) {
            Decoded before = unescape(text.substr(0, zone), Part::host);
            if (!before.text) return before.reason;
            Decoded zone_text = unescape(text.substr(zone, close - zone), Part::zone);
            if (!zone_text.text) return zone_text.reason;
            Decoded after = unescape(text.substr(close), Part::host);
            if (!after.text) return after.reason;
            host = *before.text + *zone_text.text + *after.text;
            return {};
        }
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view colon_port = text.substr(colon);
        if (!valid_optional_port(colon_port)) return "invalid port " + quote(colon_port) + " after host";
    }
    Decoded decoded = unescape(text, Part::host);
    if (!decoded.text) return decoded.reason;
    host = std::move(*decoded.text);
    return {};
}

Reason parse_authority(std::string_view authority, Url& url) {
    size_t at = authority.rfind('@');
    std::string_view host_text = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (Reason reason = parse_host(host_text, url.host); !reason.empty()) return reason;
    if (at == std::string_view::npos) return {};
    std::string_view userinfo = authority.substr(0, at);
    if (!valid_userinfo(userinfo)) return "net/url: invalid userinfo";
    size_t colon = userinfo.find(':');
    Decoded username = unescape(userinfo.substr(0, colon), Part::user_password);
    if (!username.text) return username.reason;
    url.has_user = true;
    url.username = std::move(*username.text);
    if (colon != std::string_view::npos) {
        Decoded password = unescape(userinfo.substr(colon + 1), Part::user_password);
        if (!password.text) return password.reason;
        url.has_password = true;
        url.password = std::move(*password.text);
    }
    return {};
}

// Decodes a spelled path or fragment into text. The spelling is kept in raw
// only when the default encoding would differ, so that it goes out exactly as
// written.
Reason set_spelled(std::string& text, std::string& raw, std::string_view spelled, Part part) {
    Decoded decoded = unescape(spelled, part);
    if (!decoded.text) return decoded.reason;
    text = std::move(*decoded.text);
    if (escape(text, part) == spelled) {
        raw.clear();
    } else {
        raw.assign(spelled);
    }
    return {};
}

Reason set_path(Url& url, std::string_view spelled) {
    return set_spelled(url.path, url.raw_path, spelled, Part::path);
}

Reason set_fragment(Url& url, std::string_view spelled) {
    return set_spelled(url.fragment, url.raw_fragment, spelled, Part::fragment);
}

// Everything but the fragment.
Reason parse_reference(std::string_view text, Url& url) {
    if (has_control_byte(text)) return "net/url: invalid control character in URL";
    if (text == "*") {
        url.path.assign(1, '*');
        return {};
    }
    std::string_view rest;
    if (Reason reason = split_scheme(text, url.scheme, rest); !reason.empty()) return reason;
    for (char& c : url.scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }

    if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
        url.force_query = true;
        rest.remove_suffix(1);
    } else if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.raw_query.assign(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.empty() || rest[0] != '/') {
        if (!url.scheme.empty()) {
            // A rootless path after a scheme is opaque text.
            url.opaque.assign(rest);
            return {};
        }
        // A colon in the first segment would read as a scheme.
        if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
            return "first path segment in URL cannot contain colon";
        }
    }

    if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        if (Reason reason = parse_authority(authority, url); !reason.empty()) return reason;
    } else if (!url.scheme.empty() && rest.starts_with("/")) {
        url.omit_host = true;
    }
    return set_path(url, rest);
}

// An invalid escape quoted from the password would show a part of it, or all
// of a short one: the reason then names the escape as "***". So would the
// port that a "/" typed in the password leaves behind the host's colon.
Reason hide_password_in_reason(std::string_view text, const Reason& reason) {
    constexpr std::string_view escape_prefix = "invalid URL escape ";
    constexpr std::string_view port_prefix = "invalid port ";
    const PasswordPlace place = find_password(text);
    if (!place.found) return reason;
    const std::string_view password = text.substr(place.start, place.end - place.start);
    if (reason.starts_with(escape_prefix)) {
        const std::string_view quoted = std::string_view(reason).substr(escape_prefix.size());
        for (std::size_t at = password.find('%'); at != std::string_view::npos; at = password.find('%', at + 1)) {
            if (quote(password.substr(at, 3)) == quoted) return std::string(escape_prefix) + "\"***\"";
        }
    } else if (reason.starts_with(port_prefix)) {
        const std::string port = quote(":" + std::string(password.substr(0, password.find_first_of("/?#"))));
        if (std::string_view(reason).substr(port_prefix.size()).starts_with(port))
            return std::string(port_prefix) + "\":***\"" + reason.substr(port_prefix.size() + port.size());
    }
    return reason;
}

// The failure names the text with its password hidden: the report is shown
// to others, and a password that does not parse is still a password. named is
// the part of text that the failure names: all of it, or what stands before
// the fragment, which may end inside a password typed with a '#'.
std::string failure(std::string_view text, std::string_view named, const Reason& reason) {
    std::string shown(named);
    if (const PasswordPlace place = find_password(text); place.found && place.start <= named.size()) {
        shown = std::string(named.substr(0, place.start)) + "***";
        if (place.end < named.size()) shown.append(named.substr(place.end));
    }
    return "parse " + quote(shown) + ": " + hide_password_in_reason(text, reason);
}

// A spelling that decodes to exactly the decoded value and needs no escaping.
bool valid_encoded(std::string_view text, Part part) {
    for (unsigned char c : text) {
        switch (c) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
            case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
                continue;
            default:
                if (should_escape(c, part)) return false;
        }
    }
    return true;
}

// True when a kept spelling still decodes to the text it was kept for.
bool spelling_holds(const std::string& raw, const std::string& text, Part part) {
    if (raw.empty() || !valid_encoded(raw, part)) return false;
    Decoded decoded = unescape(raw, part);
    return decoded.text && *decoded.text == text;
}

std::string escaped_path(const Url& url) {
    if (spelling_holds(url.raw_path, url.path, Part::path)) return url.raw_path;
    if (url.path == "*") return "*";
    return escape(url.path, Part::path);
}

std::string escaped_fragment(const Url& url) {
    if (spelling_holds(url.raw_fragment, url.fragment, Part::fragment)) return url.raw_fragment;
    return escape(url.fragment, Part::fragment);
}

// How user information is written back: as escaped, as "name:***", or left out.
enum class UserForm { escaped, masked_password, none };

std::string write(const Url& url, UserForm user_form) {
    bool has_user = url.has_user && user_form != UserForm::none;
    std::string out;
    if (!url.scheme.empty()) {
        out += url.scheme;
        out += ':';
    }
    if (!url.opaque.empty()) {
        out += url.opaque;
    } else {
        if (!url.scheme.empty() || !url.host.empty() || has_user) {
            if (!(url.omit_host && url.host.empty() && !has_user)) {
                if (!url.host.empty() || !url.path.empty() || has_user) out += "//";
                if (has_user) {
                    if (user_form == UserForm::masked_password && url.has_password) {
                        // The name as decoded, the way the client's failure texts show it.
                        out += url.username;
                        out += ":***";
                    } else {
                        out += escape(url.username, Part::user_password);
                        if (url.has_password) {
                            out += ':';
                            out += escape(url.password, Part::user_password);
                        }
                    }
                    out += '@';
                }
                out += escape(url.host, Part::host);
            }
        }
        std::string path = escaped_path(url);
        if (url.omit_host && url.host.empty() && !has_user && path.starts_with("//")) {
            // Otherwise reading it back would take the path for an authority.
            out += "%2F";
            path.erase(0, 1);
        }
        if (!path.empty() && path[0] != '/' && !url.host.empty()) out += '/';
        if (out.empty() && path.substr(0, path.find('/')).find(':') != std::string::npos) {
            out += "./";  // a first segment with a colon would read as a scheme
        }
        out += path;
    }
    if (url.force_query || !url.raw_query.empty()) {
        out += '?';
        out += url.raw_query;
    }
    if (!url.fragment.empty()) {
        out += '#';
        out += escaped_fragment(url);
    }
    return out;
}

// Applies the dot segments of a path merged from base and reference
// (RFC 3986 section 5.2.4), the result always rooted at one slash.
std::string resolve_path(std::string_view base, std::string_view reference) {
    std::string full;
    if (reference.empty()) {
        full.assign(base);
    } else if (reference[0] != '/') {
        size_t slash = base.rfind('/');
        full.assign(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        full.append(reference);
    } else {
        full.assign(reference);
    }
    if (full.empty()) return {};

    std::string out = "/";
    std::string_view remaining = full;
    std::string_view element;
    bool found = true;
    bool first = true;
    while (found) {
        size_t slash = remaining.find('/');
        found = slash != std::string_view::npos;
        element = remaining.substr(0, slash);
        remaining = found ? remaining.substr(slash + 1) : std::string_view{};
        if (element == ".") {
            first = false;
            continue;
        }
        if (element == "..") {
            size_t last = std::string_view(out).substr(1).rfind('/');
            out.resize(last == std::string_view::npos ? 1 : last + 1);
            first = out.size() == 1;
        } else {
            if (!first) out += '/';
            out.append(element);
            first = false;
        }
    }
    if (element == "." || element == "..") out += '/';
    if (out.size() > 1 && out[1] == '/') out.erase(0, 1);
    return out;
}

// Host and port of a host field; the port only when it is digits.
std::pair<std::string, std::string> split_host_port(std::string_view host_port) {
    std::string_view host = host_port;
    std::string_view port;
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && valid_optional_port(host.substr(colon))) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return {std::string(host), std::string(port)};
}

}  // namespace

ParseResult parse(std::string_view text) {
    ParseResult result;
    size_t hash = text.find('#');
    std::string_view before_fragment = text.substr(0, hash);
    if (Reason reason = parse_reference(before_fragment, result.url); !reason.empty()) {
        // The failure names the text without its fragment, which was cut off first.
        result.error = failure(text, before_fragment, reason);
        result.url = {};
        return result;
    }
    if (hash != std::string_view::npos && hash + 1 < text.size()) {
        if (Reason reason = set_fragment(result.url, text.substr(hash + 1)); !reason.empty()) {
            result.error = failure(text, text, reason);
            result.url = {};
            return result;
        }
    }
    result.ok = true;
    return result;
}

ParseResult resolve(const Url& base, std::string_view reference) {
    ParseResult parsed = parse(reference);
    if (!parsed.ok) return parsed;
    const Url ref = std::move(parsed.url);
    Url& url = parsed.url;
    url = ref;
    if (ref.scheme.empty()) url.scheme = base.scheme;
    // Any error of set_path below cannot happen: its input is an escaped path.
    if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
        set_path(url, resolve_path(escaped_path(ref), ""));
        return parsed;
    }
    auto clear_authority = [](Url& u) {
        u.has_user = u.has_password = false;
        u.username.clear();
        u.password.clear();
        u.host.clear();
        u.path.clear();
        u.raw_path.clear();
    };
    if (!ref.opaque.empty()) {
        clear_authority(url);
        return parsed;
    }
    if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
        url.raw_query = base.raw_query;
        if (ref.fragment.empty()) {
            url.fragment = base.fragment;
            url.raw_fragment = base.raw_fragment;
        }
    }
    if (ref.path.empty() && !base.opaque.empty()) {
        url.opaque = base.opaque;
        clear_authority(url);
        return parsed;
    }
    url.host = base.host;
    url.has_user = base.has_user;
    url.username = base.username;
    url.has_password = base.has_password;
    url.password = base.password;
    set_path(url, resolve_path(escaped_path(base), escaped_path(ref)));
    return parsed;
}

std::string to_string(const Url& url) { return write(url, UserForm::escaped); }

std::string redacted(const Url& url) {
    std::string shown = write(url, UserForm::masked_password);
    // Text that the parser took for something else ("u:secret@host" reads as
    // the scheme u and opaque text) may still hold a password as typed.
    return url.has_password ? shown : hide_password(shown);
}

std::string without_user(const Url& url) { return write(url, UserForm::none); }

std::string display_address(std::string_view address) { return hide_password(address); }

PasswordPlace find_password(std::string_view text) {
    std::size_t from = 0;
    std::string scheme;
    std::string_view rest;
    if (split_scheme(text, scheme, rest).empty() && !scheme.empty() && rest.starts_with("//")) {
        from = scheme.size() + 3;
    } else if (text.starts_with("//")) {
        from = 2;
    }
    // Without "//" a "scheme:" may be the user name itself, as in an address
    // typed without its scheme: the user information then begins at the start.
    const std::size_t limit = std::min(text.find_first_of("?#", from), text.size());
    // A mistyped address has no authority where one belongs ("https//u:p@h",
    // "https:/u:p@h", "https:///u:p@h"): then any part between slashes may be
    // the user information. An address with a host keeps its path as it is.
    const bool has_host = from > 0 && from < limit && text[from] != '/';
    for (std::size_t start = from; start <= limit;) {
        const std::size_t end = std::min(text.find('/', start), limit);
        const std::size_t at = text.substr(0, end).rfind('@');
        if (at != std::string_view::npos && at >= start) {
            const std::size_t colon = text.substr(0, at).find(':', start);
            if (colon != std::string_view::npos) return {true, colon + 1, at};
        }
        if (has_host) {
            // "u:pa/ss@h": a password typed with a "/" ends the host early; what
            // follows the colon then is no port, and an "@" comes later.
            const std::size_t colon = text.substr(0, end).find(':', start);
            const std::size_t later_at = text.substr(0, limit).rfind('@');
            const std::string_view after = text.substr(colon + 1, end - colon - 1);
            if (colon != std::string_view::npos && later_at != std::string_view::npos && later_at > end &&
                !std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return {true, colon + 1, later_at};
            break;
        }
        if (end == limit) break;
        start = end + 1;
    }
    // "u:pa?ss@h", "u:pa#ss@h": a '?' or '#' typed in a password ends the
    // address's first part early, and the '@' comes after it. What follows
    // the colon is then no port (not digits alone, not nothing), and a bracketed host's
    // colons are its own.
    if (limit < text.size() && from < text.size() && text[from] != '[') {
        const std::size_t colon = text.substr(0, limit).find(':', from);
        const std::size_t at = text.rfind('@');
        if (colon != std::string_view::npos && at != std::string_view::npos && at > limit) {
            const std::string_view after = text.substr(colon + 1, limit - colon - 1);
            if (after.empty() || !std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return {true, colon + 1, at};
        }
    }
    return {};
}

std::string hide_password(std::string_view text) {
    const PasswordPlace place = find_password(text);
    if (!place.found) return std::string(text);
    std::string shown(text.substr(0, place.start));
    shown += "***";
    shown.append(text.substr(place.end));
    return shown;
}

std::vector<std::string> password_spellings(std::string_view address) {
    const PasswordPlace place = find_password(address);
    if (!place.found || place.start == place.end) return {};
    const std::string_view typed = address.substr(place.start, place.end - place.start);
    std::vector<std::string> spellings{std::string(typed)};
    // Escapes decoded where they are well-formed; a stray "%" stays itself.
    std::string decoded;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] == '%' && i + 2 < typed.size() && is_hex(typed[i + 1]) && is_hex(typed[i + 2])) {
            decoded += static_cast<char>(hex_value(typed[i + 1]) << 4 | hex_value(typed[i + 2]));
            i += 2;
        } else {
            decoded += typed[i];
        }
    }
    if (decoded != typed) spellings.push_back(std::move(decoded));
    return spellings;
}

std::string hostname(const Url& url) { return split_host_port(url.host).first; }

std::string port(const Url& url) { return split_host_port(url.host).second; }

std::string request_target(const Url& url) {
    std::string target;
    if (url.opaque.empty()) {
        target = escaped_path(url);
        if (target.empty()) target.push_back('/');
    } else if (url.opaque.starts_with("//")) {
        target = url.scheme + ":" + url.opaque;
    } else {
        target = url.opaque;
    }
    if (url.force_query || !url.raw_query.empty()) {
        target += '?';
        target += url.raw_query;
    }
    return target;
}

}  // namespace tavrolin::url
