// Host names and authorities in the forms the exchange sends them.
#include "host_forms.h"

#include <algorithm>
#include <cctype>

#include "platform.h"

namespace tavrolin::transport {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The host name as looked up and compared: ASCII names unchanged, others in
// their Punycode form when they have one.
std::string ascii_hostname(const url::Url& u) {
    std::string name = url::hostname(u);
    std::string ascii;
    if (!is_ascii(name) && platform::host_to_ascii(name, ascii)) return ascii;
    return name;
}

std::string bracketed(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// The Host field: the URL's host with its port, in ASCII, without an IPv6 zone.
std::string host_field(const url::Url& u) {
    std::string host = u.host;
    if (!is_ascii(host)) {
        std::string port = url::port(u);
        host = bracketed(ascii_hostname(u)) + (port.empty() ? "" : ":" + port);
    }
    if (host.starts_with('[')) {
        size_t zone = host.find('%');
        size_t end = host.find(']');
        if (zone != std::string::npos && end != std::string::npos && zone < end) host.erase(zone, end - zone);
    }
    return host;
}

std::string default_port(std::string_view scheme) {
    if (scheme == "https") return "443";
    if (scheme == "socks5" || scheme == "socks5h") return "1080";
    return "80";
}

// host:port for libcurl's URL, port always named (libcurl's own proxy default
// differs from the one used here).
std::string curl_authority(const url::Url& u) {
    std::string host = ascii_hostname(u);
    if (host.find(':') != std::string::npos) {
        size_t zone = host.find('%');
        if (zone != std::string::npos) host.replace(zone, 1, "%25");
        host = "[" + host + "]";
    }
    std::string port = url::port(u);
    return host + ":" + (port.empty() ? default_port(u.scheme) : port);
}

std::string proxy_for_curl(const url::Url& proxy) {
    // SOCKS5 proxies get host names, not addresses, as the client does.
    std::string scheme = proxy.scheme == "socks5" ? "socks5h" : proxy.scheme;
    return scheme + "://" + curl_authority(proxy);
}

}  // namespace tavrolin::transport
