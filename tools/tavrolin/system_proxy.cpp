#include "system_proxy.h"

#include <cstdlib>
#include <vector>

#include "url.h"

namespace tavrolin {

namespace {

// The client's cause in a failure text: what follows the quoted URL and ": "
// ("связи нет: Post \"https://host/api\": dial tcp: lookup host: no such host").
// The URL is quoted with backslash escapes, so a quotation mark in it never
// ends it early. Empty when the text has no such shape.
std::string_view failure_cause(std::string_view reply) {
    std::size_t i = reply.find('"');
    if (i == std::string_view::npos) return {};
    for (++i; i < reply.size(); ++i) {
        if (reply[i] == '\\') {
            ++i;
        } else if (reply[i] == '"') {
            std::string_view rest = reply.substr(i + 1);
            return rest.starts_with(": ") ? rest.substr(2) : std::string_view();
        }
    }
    return {};
}

// Failures of reaching the host at all, which a proxy that the network
// requires explains: a name that does not resolve, a connection refused or
// unreachable, the time limit, a connection closed or broken before the reply.
// A malformed address, a refused certificate or a malformed reply are not.
bool host_not_reached(std::string_view cause) {
    for (std::string_view start : {"dial tcp", "context deadline exceeded", "net/http: TLS handshake timeout",
                                   "read tcp ", "write tcp "}) {
        if (cause.starts_with(start)) return true;
    }
    return cause == "EOF";
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Windows' wildcard: "*" stands for any run of characters; letters match
// whatever their case.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The entries of a list as Windows writes it: separated by semicolons, also
// by blanks, tabs or commas.
std::vector<std::string_view> entries(std::string_view list) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && std::string_view(";, \t\r\n").find(list[i]) == std::string_view::npos) continue;
        if (i > start) found.push_back(list.substr(start, i - start));
        start = i + 1;
    }
    return found;
}

// Whether the bypass list sends the host (name, port) past the proxy:
// "<local>" for a name without a dot, otherwise an entry with wildcards for
// the name, or for name and port, an address scheme in front ignored.
bool bypassed(std::string_view bypass, std::string_view name, std::string_view port) {
    const std::string with_port = std::string(name) + ":" + std::string(port);
    for (std::string_view entry : entries(bypass)) {
        if (entry == "<local>") {
            if (name.find('.') == std::string_view::npos && name.find(':') == std::string_view::npos) return true;
            continue;
        }
        if (std::size_t scheme_end = entry.find("://"); scheme_end != std::string_view::npos)
            entry.remove_prefix(scheme_end + 3);
        if (wildcard_matches(entry, name) || wildcard_matches(entry, with_port)) return true;
    }
    return false;
}

// The proxy that the list names for a scheme: "scheme=host:port" for that
// scheme, else an entry without a scheme, which serves them all.
std::string_view proxy_for(std::string_view list, std::string_view scheme) {
    std::string_view for_all;
    for (std::string_view entry : entries(list)) {
        std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (for_all.empty()) for_all = entry;
            continue;
        }
        std::string_view key = entry.substr(0, equals);
        bool same = key.size() == scheme.size();
        for (std::size_t i = 0; same && i < key.size(); ++i) same = lower(key[i]) == scheme[i];
        if (same && equals + 1 < entry.size()) return entry.substr(equals + 1);
    }
    return for_all;
}

// Whether a request for this URL could go through a proxy at all: localhost
// and loopback addresses never do.
bool may_use_proxy(const url::Url& request, std::string_view proxy) {
    ProxySettings only;
    only.https_proxy = proxy;
    only.http_proxy = proxy;
    ProxyChoice choice = choose_proxy(only, request);
    return choice.ok && !choice.direct;
}

// Written for PowerShell's single quotation marks: one inside is doubled.
std::string powershell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// How to set the variable for the next run, in cmd and in PowerShell.
std::string commands(std::string_view variable, std::string_view value) {
    return "set \"" + std::string(variable) + "=" + std::string(value) + "\" (cmd) или $env:" +
           std::string(variable) + "=" + powershell_quoted(value) + " (PowerShell)";
}

}  // namespace

std::string system_proxy_line(const platform::SystemProxy& system, const ProxySettings& environment,
                              std::string_view url, std::string_view reply) {
    if (!environment.https_proxy.empty() || !environment.http_proxy.empty()) return {};
    if (!host_not_reached(failure_cause(reply))) return {};
    url::ParseResult request = url::parse(url);
    if (!request.ok || (request.url.scheme != "https" && request.url.scheme != "http")) return {};
    const std::string_view variable = request.url.scheme == "https" ? "HTTPS_PROXY" : "HTTP_PROXY";
    std::string port = url::port(request.url);
    if (port.empty()) port = request.url.scheme == "https" ? "443" : "80";

    std::string_view proxy = proxy_for(system.proxy, request.url.scheme);
    if (!proxy.empty()) {
        const std::string shown = url::hide_password(proxy);
        // Windows writes "host:port"; the variable takes it with a scheme.
        const std::string value = proxy.find("://") == std::string_view::npos ? "http://" + shown : shown;
        if (may_use_proxy(request.url, value) && !bypassed(system.bypass, url::hostname(request.url), port)) {
            return "  прокси в настройках Windows: " + shown +
                   " (программа сама его не берёт); чтобы пойти через него, перед запуском: " +
                   commands(variable, value);
        }
    }
    if (!system.script.empty() && may_use_proxy(request.url, "http://proxy")) {
        return "  в настройках Windows задан сценарий автоматической настройки прокси: " +
               url::hide_password(system.script) +
               " (программа сама его не берёт); адрес прокси из него (или от администратора сети) задайте перед "
               "запуском: " +
               commands(variable, "http://адрес:порт");
    }
    return {};
}

void say_system_proxy(const Say& say, std::string_view url, std::string_view reply) {
    static const ProxySettings environment = read_proxy_settings([](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    });
    if (!environment.https_proxy.empty() || !environment.http_proxy.empty()) return;
    // The system's settings are asked for only when there is a failure to explain.
    static const platform::SystemProxy system = platform::system_proxy();
    std::string line = system_proxy_line(system, environment, url, reply);
    if (!line.empty()) say("%s", {line});
}

}  // namespace tavrolin
