// Proxy choice the way the usual proxy environment variables are read by
// command-line HTTP clients: upper-case names first, a scheme-less value taken
// as an "http" proxy, loopback always direct, NO_PROXY by name, address, range
// and port.
#include "proxy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform.h"
#include "text_escapes.h"

namespace tavrolin {

namespace {

std::string first_set(const Getenv& getenv, const char* upper, const char* lower) {
    std::string value = getenv(upper);
    if (value.empty()) value = getenv(lower);
    return value;
}

// An IP address in 16 bytes; IPv4 addresses are held in their IPv4-mapped
// IPv6 form so that both spellings of one address compare equal.
struct Address {
    std::array<std::uint8_t, 16> bytes{};
    bool is_v4() const {
        for (int i = 0; i < 10; ++i) {
            if (bytes[i] != 0) return false;
        }
        return bytes[10] == 0xFF && bytes[11] == 0xFF;
    }
};

// Dotted-decimal IPv4: four numbers up to 255, no leading zeros.
bool parse_v4(std::string_view text, std::uint8_t* out) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text[0] != '.') return false;
            text.remove_prefix(1);
        }
        size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[digits] - '0');
            if (++digits > 3 || value > 255) return false;
        }
        if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
        out[part] = static_cast<std::uint8_t>(value);
        text.remove_prefix(digits);
    }
    return text.empty();
}

// IPv6 in the RFC 4291 text forms: groups of up to four hexadecimal digits,
// one "::" at most, optionally ending in a dotted IPv4 address. No zone.
bool parse_v6(std::string_view text, std::uint8_t* out) {
    int filled = 0;
    int gap = -1;  // where "::" stands, in bytes
    if (text.starts_with("::")) {
        gap = 0;
        text.remove_prefix(2);
    }
    while (!text.empty()) {
        if (filled == 16) return false;
        // A trailing IPv4 address takes the last four bytes.
        size_t end = text.find(':');
        std::string_view group = text.substr(0, end);
        if (end == std::string_view::npos && group.find('.') != std::string_view::npos) {
            if (filled > 12 || !parse_v4(group, out + filled)) return false;
            filled += 4;
            text = {};
            break;
        }
        if (group.empty() || group.size() > 4) return false;
        int value = 0;
        for (char c : group) {
            int digit = hex_digit(c);
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        out[filled++] = static_cast<std::uint8_t>(value >> 8);
        out[filled++] = static_cast<std::uint8_t>(value & 0xFF);
        if (end == std::string_view::npos) {
            text = {};
            break;
        }
        text.remove_prefix(end + 1);
        if (text.starts_with(":")) {
            if (gap >= 0) return false;
            gap = filled;
            text.remove_prefix(1);
        } else if (text.empty()) {
            return false;  // a single trailing colon
        }
    }
    if (gap < 0) return filled == 16;
    if (filled == 16) return false;  // "::" must stand for at least one group
    int moved = filled - gap;
    for (int i = 0; i < moved; ++i) out[15 - i] = out[filled - 1 - i];
    for (int i = gap; i < 16 - moved; ++i) out[i] = 0;
    return true;
}

std::optional<Address> parse_ip(std::string_view text) {
    Address address;
    std::uint8_t v4[4];
    if (parse_v4(text, v4)) {
        address.bytes[10] = address.bytes[11] = 0xFF;
        for (int i = 0; i < 4; ++i) address.bytes[12 + i] = v4[i];
        return address;
    }
    if (text.find(':') != std::string_view::npos && parse_v6(text, address.bytes.data())) return address;
    return std::nullopt;
}

bool is_loopback(const Address& address) {
    if (address.is_v4()) return address.bytes[12] == 127;
    for (int i = 0; i < 15; ++i) {
        if (address.bytes[i] != 0) return false;
    }
    return address.bytes[15] == 1;
}

struct Range {
    Address network;
    int prefix_bits;  // over all 16 bytes
};

// "address/bits"; the bits count for the family the address is written in.
std::optional<Range> parse_cidr(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::optional<Address> address = parse_ip(text.substr(0, slash));
    std::string_view bits_text = text.substr(slash + 1);
    if (!address || bits_text.empty() || bits_text.size() > 3) return std::nullopt;
    int bits = 0;
    for (char c : bits_text) {
        if (c < '0' || c > '9') return std::nullopt;
        bits = bits * 10 + (c - '0');
    }
    bool written_as_v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    if (bits > (written_as_v4 ? 32 : 128)) return std::nullopt;
    return Range{*address, written_as_v4 ? bits + 96 : bits};
}

bool range_contains(const Range& range, const Address& address) {
    if (range.network.is_v4() != address.is_v4()) return false;
    for (int bit = 0; bit < range.prefix_bits; ++bit) {
        int mask = 0x80 >> (bit % 8);
        if ((range.network.bytes[bit / 8] & mask) != (address.bytes[bit / 8] & mask)) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\v' || text.front() == '\f'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\v' || text.back() == '\f'))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string to_ascii_name(std::string_view name) {
    std::string ascii;
    if (is_ascii(name) || !platform::host_to_ascii(name, ascii)) return std::string(name);
    return ascii;
}

// "host:port" or "[host]:port" split at the last colon; nothing when there is
// no port part or the brackets are misplaced.
struct HostPort {
    std::string_view host;
    std::string_view port;
};

std::optional<HostPort> split_host_port(std::string_view text) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    HostPort split;
    size_t after_host = 0;
    if (text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
        if (text.substr(1).find('[') != std::string_view::npos) return std::nullopt;
        split.host = text.substr(1, close - 1);
        after_host = close + 1;
    } else {
        split.host = text.substr(0, colon);
        if (split.host.find(':') != std::string_view::npos) return std::nullopt;
        if (text.find('[') != std::string_view::npos) return std::nullopt;
    }
    if (text.substr(after_host).find(']') != std::string_view::npos) return std::nullopt;
    split.port = text.substr(colon + 1);
    return split;
}

// The proxy a variable names, if any. A value that is no http, https or socks5
// URL is tried again with "http://" in front; one that does not parse either
// way is no proxy at all.
std::optional<url::Url> proxy_url(const std::string& value) {
    if (value.empty()) return std::nullopt;
    url::ParseResult parsed = url::parse(value);
    const std::string& scheme = parsed.url.scheme;
    if (!parsed.ok || (scheme != "http" && scheme != "https" && scheme != "socks5")) {
        url::ParseResult with_scheme = url::parse("http://" + value);
        if (with_scheme.ok) return with_scheme.url;
    }
    if (!parsed.ok) return std::nullopt;
    return parsed.url;
}

std::string default_port(std::string_view scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    if (scheme == "socks5" || scheme == "socks5h") return "1080";
    return {};
}

}  // namespace

ProxySettings read_proxy_settings(const Getenv& getenv) {
    ProxySettings settings;
    settings.https_proxy = first_set(getenv, "HTTPS_PROXY", "https_proxy");
    settings.http_proxy = first_set(getenv, "HTTP_PROXY", "http_proxy");
    settings.no_proxy = first_set(getenv, "NO_PROXY", "no_proxy");
    settings.cgi = !getenv("REQUEST_METHOD").empty();
    return settings;
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::string_view port) {
    std::string name = lower(trim(host));
    std::optional<Address> address = parse_ip(name);
    while (true) {
        size_t comma = no_proxy.find(',');
        std::string entry = lower(trim(no_proxy.substr(0, comma)));
        no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);

        if (entry == "*") return true;
        if (!entry.empty()) {
            if (std::optional<Range> range = parse_cidr(entry)) {
                if (address && range_contains(*range, *address)) return true;
            } else {
                std::optional<HostPort> split = split_host_port(entry);
                bool has_port = split.has_value();
                std::string_view entry_host = has_port ? split->host : std::string_view(entry);
                bool port_fits = !has_port || split->port.empty() || split->port == port;
                if (has_port && entry_host.empty()) {
                    // A port without a host names nothing.
                } else if (std::optional<Address> entry_address = parse_ip(entry_host)) {
                    if (address && entry_address->bytes == address->bytes && port_fits) return true;
                } else if (!entry_host.empty()) {
                    // "name" matches the name and names below it; ".name" and
                    // "*.name" only the names below.
                    std::string_view suffix_text = entry_host;
                    if (suffix_text.starts_with("*.")) suffix_text.remove_prefix(1);
                    bool matches_itself = suffix_text[0] != '.';
                    if (!matches_itself) suffix_text.remove_prefix(1);
                    std::string suffix(1, '.');
                    suffix += to_ascii_name(suffix_text);
                    bool below = name.size() >= suffix.size() && name.ends_with(suffix);
                    bool itself = matches_itself && name == std::string_view(suffix).substr(1);
                    if ((below || itself) && port_fits) return true;
                }
            }
        }
        if (comma == std::string_view::npos) return false;
    }
}

ProxyChoice choose_proxy(const ProxySettings& settings, const url::Url& request) {
    ProxyChoice choice;
    std::optional<url::Url> proxy;
    if (request.scheme == "https") {
        proxy = proxy_url(settings.https_proxy);
    } else if (request.scheme == "http") {
        proxy = proxy_url(settings.http_proxy);
    }
    if (!proxy) return choice;

    std::string host = to_ascii_name(url::hostname(request));
    std::string port = url::port(request);
    if (port.empty()) port = default_port(request.scheme);
    // Hosts that cannot be written as host and port are left alone.
    if (host.find_first_of("[]") != std::string::npos) return choice;
    if (host == "localhost") return choice;
    if (std::optional<Address> address = parse_ip(host); address && is_loopback(*address)) return choice;
    if (no_proxy_matches(settings.no_proxy, host, port)) return choice;

    // Under CGI the request's own "Proxy:" header lands in HTTP_PROXY, so that
    // value cannot be trusted at all. Only an exchange that would go through
    // it is refused: loopback and NO_PROXY hosts never would.
    if (request.scheme == "http" && settings.cgi) {
        choice.ok = false;
        choice.error = "refusing to use HTTP_PROXY value in CGI environment";
        return choice;
    }
    choice.direct = false;
    choice.proxy = *proxy;
    return choice;
}

}  // namespace tavrolin
