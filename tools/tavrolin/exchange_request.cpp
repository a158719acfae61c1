// One request of an exchange on libcurl.
#include "exchange_request.h"

#include <curl/curl.h>

#include <algorithm>

#include "curl_transfer.h"
#include "failure_causes.h"
#include "host_forms.h"
#include "http_fields.h"
#include "name_lookup.h"
#include "proxy.h"
#include "quote.h"
#include "tls_setup.h"

namespace tavrolin::transport {

Outcome failed(std::string cause) {
    Outcome outcome;
    outcome.cause = std::move(cause);
    return outcome;
}

namespace {

const std::string user_agent = std::string("tavrolin/") + TAVROLIN_VERSION;

struct Route {
    bool direct = true;
    url::Url proxy;
};

// The reason phrase of a proxy's answer to CONNECT as the proxy wrote it:
// what follows the code and one blank ("HTTP/1.1 403 Forbidden").
std::string_view connect_reason_phrase(std::string_view status_line) {
    constexpr std::size_t phrase_start = 13;  // "HTTP/1.1 403 "
    if (status_line.size() <= phrase_start || status_line[phrase_start - 1] != ' ') return {};
    return status_line.substr(phrase_start);
}

// What the text of a reply without a status line says about its first line.
std::string first_line_cause(std::string_view received) {
    size_t end = received.find('\n');
    std::string_view line = strip_line_end(received.substr(0, end == std::string_view::npos ? end : end + 1));
    http::StatusLine status = http::parse_status_line(line);
    return status.ok ? "malformed HTTP response " + quote(line) : status.error;
}


// The proxy refused the tunnel: its own reason phrase is the cause. A status
// line without one gives the client's fixed text for that case.
Outcome tunnel_refused(std::string_view status_line) {
    std::string_view phrase = connect_reason_phrase(status_line);
    if (phrase.empty()) return failed("unknown status code");
    Outcome outcome = failed(std::string(phrase));
    outcome.peer_text.emplace_back(0, phrase.size());
    return outcome;
}

struct CurlList {
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

std::string curl_header_line(const http::Field& field) {
    // libcurl drops a field written "Name:" with no value; "Name;" sends it empty.
    return field.second.empty() ? field.first + ";" : field.first + ": " + field.second;
}

// What a transfer that brought no reply shows about its failure, for the
// cause table.
FailureFacts failure_facts(HttpClient& client, const Transfer& t, CURLcode code, const char* error_buffer,
                           const Plan& plan, const Route& route) {
    CURL* easy = client.easy;
    FailureFacts facts;
    facts.code = code;
    read_libcurl_text(error_buffer, facts);
    facts.resend_stopped = t.resend_stopped;
    // The connection the request went on, known by its local port, may have
    // been opened by an earlier request.
    facts.connection_ended = t.peer_closed || connection_ended(client, t.ready_local_port);
    facts.status_seen = t.status_seen;
    facts.host = ascii_hostname(plan.url);
    facts.remote_from_location = plan.from_location;
    if (!route.direct) facts.proxy_host = ascii_hostname(route.proxy);
    if (facts.note == LibcurlNote::host_without_ascii_form) facts.host = url::hostname(plan.url);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &facts.os_error);
    long connect_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // The proxy's leg: everything before the connection is ready for the
    // request, but for what only the service can cause once the tunnel
    // stands (its certificate, its TLS alert, the deadline). A connection
    // that ends while the TLS handshake runs through the tunnel may have
    // been ended by either; the proxy, which holds the connection, is named.
    const bool tunnel_stood = t.tunnel && connect_code / 100 == 2;
    const bool service_side = tunnel_stood && (code == CURLE_PEER_FAILED_VERIFICATION ||
                                               facts.note == LibcurlNote::tls_alert_or_reason);
    facts.proxy_leg = !route.direct && !t.connection_ready && !service_side;
    curl_easy_getinfo(easy, facts.proxy_leg ? CURLINFO_PROXY_SSL_VERIFYRESULT : CURLINFO_SSL_VERIFYRESULT,
                      &facts.verify_result);
    if (facts.proxy_leg && code == CURLE_PEER_FAILED_VERIFICATION) facts.host = facts.proxy_host;
    facts.connect_address = t.first_address;
    if (facts.connect_address.empty()) facts.connect_address = curl_authority(route.direct ? plan.url : route.proxy);
    char* local_ip = nullptr;
    char* remote_ip = nullptr;
    long local_port = 0, remote_port = 0;
    curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &local_ip);
    curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port);
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &remote_ip);
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &remote_port);
    if (local_ip != nullptr && remote_ip != nullptr && *local_ip != '\0' && *remote_ip != '\0') {
        facts.local_address = bracketed(local_ip) + ":" + std::to_string(local_port);
        facts.remote_address = bracketed(remote_ip) + ":" + std::to_string(remote_port);
    } else {
        facts.local_address = t.local_address;
        facts.remote_address = t.remote_address;
    }
    return facts;
}

}  // namespace

Outcome send(HttpClient& client, const Plan& plan, std::string_view api_key, const std::string& body,
             Clock::time_point deadline) {
    const url::Url& u = plan.url;
    const bool known_scheme = u.scheme == "http" || u.scheme == "https";
    const bool send_api_key = plan.api_key && !api_key.empty();
    // The checks come in the client's order: header values, scheme, host, proxy.
    if (known_scheme && send_api_key && !http::valid_field_value(api_key))
        return failed("net/http: invalid header field value for \"X-Api-Key\"");
    // Causes that quote a part of the URL: a service's text when a Location
    // value gave the URL.
    auto failed_quoting = [&](std::string before, std::string part, std::string after) {
        Outcome outcome = failed(before + part + after);
        if (plan.from_location) outcome.peer_text.emplace_back(before.size(), before.size() + part.size());
        return outcome;
    };
    if (!known_scheme) return failed_quoting("unsupported protocol scheme ", quote(u.scheme), "");
    if (u.host.empty()) return failed("http: no Host in request URL");
    ProxyChoice choice = choose_proxy(client.proxy_settings, u);
    if (!choice.ok) return failed(choice.error);
    Route route{choice.direct, choice.proxy};
    std::string port = url::port(u);
    if (route.direct && !port.empty() && (port.size() > 5 || std::stol(port) > 65535))
        return failed_quoting("dial tcp: address ", port, ": invalid port");
    if (Clock::now() >= deadline) return failed(std::string(deadline_cause));
    const NameLookup lookup = look_up(client.addresses, route.direct ? u : route.proxy, route.direct, deadline);
    if (!lookup.cause.empty()) {
        Outcome outcome = failed(lookup.cause);
        // The service's name in the cause, when a Location value gave it.
        if (route.direct && plan.from_location && lookup.name_at != 0)
            outcome.peer_text.emplace_back(lookup.name_at, lookup.name_at + ascii_hostname(u).size());
        return outcome;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failed(std::string(deadline_cause));

    CURL* easy = client.easy;
    const bool https = u.scheme == "https";
    const bool tunnel = !route.direct && https;
    const std::string target = url::request_target(u);
    const std::string curl_url = u.scheme + "://" + curl_authority(u) + "/";
    // libcurl writes the request target as given: the path as spelled, and
    // through a proxy without a tunnel the whole URL.
    const std::string request_target = !route.direct && !https ? u.scheme + "://" + host_field(u) + target : target;

    http::RequestFields fields;
    fields.host = host_field(u);
    fields.user_agent = user_agent;
    fields.with_body = plan.with_body;
    fields.body_length = body.size();
    fields.content_type = plan.content_type;
    fields.api_key = std::string(api_key);
    fields.send_api_key = plan.api_key;
    fields.has_user = u.has_user;
    fields.username = u.username;
    fields.password = u.password;
    fields.referer = plan.referer;
    CurlList headers;
    for (const http::Field& field : http::request_fields(fields)) headers.add(curl_header_line(field));
    std::string proxy_authorization;
    if (!route.direct && route.proxy.has_user)
        proxy_authorization = "Proxy-Authorization: Basic " +
                              http::basic_credentials(route.proxy.username, route.proxy.password);
    const bool socks = route.proxy.scheme.starts_with("socks");
    if (!route.direct && !tunnel && !socks && !proxy_authorization.empty()) headers.add(proxy_authorization);
    // Fields libcurl would add on its own.
    headers.add("Accept:");
    headers.add("Expect:");
    headers.add("Proxy-Connection:");
    if (!plan.content_type) headers.add("Content-Type:");  // libcurl's form type for a body
    CurlList proxy_headers;
    if (tunnel && !socks) {
        proxy_headers.add("User-Agent: " + user_agent);
        if (!proxy_authorization.empty()) proxy_headers.add(proxy_authorization);
        proxy_headers.add("Proxy-Connection:");
    }

    Transfer t;
    t.body = body;
    t.https = https;
    t.tunnel = tunnel;
    t.tls_proxy = !route.direct && route.proxy.scheme == "https";
    char error_buffer[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_URL, curl_url.c_str());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, request_target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxy_headers.list);
    std::string proxy = route.direct ? std::string() : proxy_for_curl(route.proxy);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    CurlList resolved;
    if (!lookup.curl_entry.empty()) resolved.add(lookup.curl_entry);
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolved.list);
    const bool socks_user = !route.direct && socks && route.proxy.has_user;
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, socks_user ? route.proxy.username.c_str() : nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, socks_user ? route.proxy.password.c_str() : nullptr);
    if (plan.with_body) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(easy, CURLOPT_READDATA, &t);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    // libcurl reports what it writes, and a refused HTTP/2 stream, only to a
    // debug callback, and only when verbose (watch_transfer).
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);

    TransferResult result = run_transfer(client, t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    if (result.handshake_timed_out)
        return failed(std::string(in_proxy_handshake(t) ? proxy_prefix : "") + "net/http: TLS handshake timeout");
    if (!t.cause.empty()) return failed(t.cause);
    if (!t.status_seen && !t.first_line.empty()) return failed(first_line_cause(t.first_line));
    if (!t.headers_complete) {
        if (read_bundle_for_issuer(client, result.code)) return send(client, plan, api_key, body, deadline);
        long connect_code = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        if (tunnel && connect_code != 0 && connect_code / 100 != 2) return tunnel_refused(t.connect_status_line);
        const Cause cause = failure_cause(failure_facts(client, t, result.code, error_buffer, plan, route));
        Outcome outcome = failed(cause.text);
        outcome.peer_text = cause.from_location;
        return outcome;
    }
    // A reply: whatever ended its body, what was read of it stands.
    Outcome outcome;
    outcome.replied = true;
    outcome.status_text = t.status_text;
    outcome.code = t.code;
    outcome.follow = t.follow;
    outcome.location = t.location;
    outcome.body = t.body_reader.text();
    outcome.cut = result.code != CURLE_OK;
    return outcome;
}

}  // namespace tavrolin::transport
