// The run's HTTP client on libcurl, and post. Redirects, proxy choice and the
// request header section are decided here rather than by libcurl, so that what
// goes over the wire and every failure text follow this program's own rules.
#include "exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#include "chain_verdict.h"
#include "platform_chain.h"
#endif
#include "http_body.h"
#include "http_fields.h"
#include "platform.h"
#include "proxy.h"
#include "quote.h"
#include "trust_store.h"
#include "url.h"

namespace tavrolin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto exchange_limit = std::chrono::seconds(20);
constexpr auto handshake_limit = std::chrono::seconds(10);
constexpr long connect_limit_ms = 30000;  // longer than the exchange limit on purpose
constexpr long poll_interval_ms = 50;     // how late a handshake time-out may fire
constexpr int most_requests = 10;
// A redirect reply's body is read this far so that its connection can serve
// the next request; a longer one is abandoned with its connection.
constexpr std::size_t redirect_body_drain = 2048;
// A reply without a status line is read this far to name its first line.
constexpr std::size_t first_line_limit = 65536;

constexpr std::string_view connection_failed = "связи нет: ";
constexpr std::string_view request_unbuildable = "не удалось собрать запрос: ";
constexpr std::string_view deadline_cause =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
const std::string user_agent = std::string("tavrolin/") + TAVROLIN_VERSION;

#if defined(_WIN32)
using SockLen = int;
void close_socket(curl_socket_t socket) { closesocket(socket); }
#else
using SockLen = socklen_t;
void close_socket(curl_socket_t socket) { close(socket); }
#endif

// One request of an exchange as libcurl's callbacks see it.
struct Transfer {
    // The request body, sent from memory.
    std::string_view body;
    std::size_t body_sent = 0;

    // Connection set-up, for the handshake limit and failure texts.
    bool https = false;
    bool tunnel = false;  // through a proxy's CONNECT tunnel
    bool tls_proxy = false;  // through an https:// proxy
    bool proxy_written_to = false;  // a header section went to that proxy: its handshake is over
    std::optional<Clock::time_point> proxy_handshake_started;
    std::string first_address;  // "ADDR:PORT" of the first connection attempt
    std::vector<curl_socket_t> sockets;
    std::optional<Clock::time_point> handshake_started;
    bool connection_ready = false;

    // An HTTP/2 stream the server refused, and whether the request went again.
    bool stream_refused = false;
    bool sent_again = false;

    // The reply.
    bool at_section_start = true;
    bool status_seen = false;
    bool headers_complete = false;
    std::string status_text;
    int code = 0;
    bool has_location = false;
    std::string location;
    bool has_content_encoding = false;
    std::string content_encoding;
    bool follow = false;  // a redirect that will be followed: its body is only drained
    std::size_t drained = 0;
    BodyReader body_reader{false};
    std::string first_line;  // the start of a reply that has no status line
    std::string cause;       // a failure found inside a callback
    std::string connect_status_line;  // the proxy's answer to CONNECT, when there was one
};

}  // namespace

class HttpClient {
public:
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool proxy_settings_read = false;
    ProxySettings proxy_settings;
    std::map<std::string, std::vector<std::string>> addresses;  // names looked up in this run
    std::string bundle_when_dir_lacks_issuer;  // the trust store's bundle, not read so far
    std::string trusted_bundle;  // that bundle once it is read
    Transfer* current = nullptr;  // the transfer under way, if any

    ~HttpClient() {
        current = nullptr;
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

void HttpClientDeleter::operator()(HttpClient* client) const { delete client; }

namespace {

// libcurl callbacks.

size_t read_body(char* buffer, size_t size, size_t count, void* data) {
    Transfer& t = *static_cast<Transfer*>(data);
    size_t length = std::min(size * count, t.body.size() - t.body_sent);
    std::memcpy(buffer, t.body.data() + t.body_sent, length);
    t.body_sent += length;
    return length;
}

// libcurl rewinds to send a request again on another connection. Once body
// bytes may have reached the server that is refused: nothing is sent twice
// that the server may have processed. The exception is an HTTP/2 stream the
// server refused (REFUSED_STREAM, or a GOAWAY whose last stream id is below
// it): the server says it never processed it, and it is sent once more,
// and only once, however much of its body had gone.
int seek_body(void* data, curl_off_t offset, int origin) {
    Transfer& t = *static_cast<Transfer*>(data);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_FAIL;
    if (!t.stream_refused) return t.body_sent == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    if (t.sent_again) return CURL_SEEKFUNC_FAIL;
    t.stream_refused = false;
    t.sent_again = true;
    t.body_sent = 0;
    // The new connection has its own handshake, under the same limits.
    t.connection_ready = false;
    t.handshake_started.reset();
    t.proxy_written_to = false;
    t.proxy_handshake_started.reset();
    return CURL_SEEKFUNC_OK;
}

std::string_view strip_line_end(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim_field_value(std::string_view value) {
    size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return value.substr(start, value.find_last_not_of(" \t") - start + 1);
}

void start_status(Transfer& t, std::string_view line) {
    t.status_seen = true;
    t.has_location = t.has_content_encoding = false;
    t.location.clear();
    t.content_encoding.clear();
    if (line.starts_with("HTTP/2") || line.starts_with("HTTP/3")) {
        // libcurl writes only the code for these; the text comes from the table.
        std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
        rest = trim_field_value(rest);
        t.code = 0;
        for (char c : rest.substr(0, rest.find(' '))) t.code = t.code * 10 + (c - '0');
        t.status_text = http::http2_status_text(t.code);
        return;
    }
    http::StatusLine status = http::parse_status_line(line);
    if (!status.ok) {
        t.cause = status.error;
        return;
    }
    t.code = status.code;
    t.status_text = status.text;
}

size_t take_header(char* buffer, size_t size, size_t count, void* data) {
    Transfer& t = *static_cast<Transfer*>(data);
    size_t length = size * count;
    if (t.headers_complete) return length;  // trailers
    std::string_view line = strip_line_end(std::string_view(buffer, length));
    if (t.tunnel && !t.connection_ready) {
        // The proxy's answer to CONNECT, before the tunnel carries anything:
        // only its status line is kept, for a refusal's text.
        if (t.at_section_start) t.connect_status_line = line;
        t.at_section_start = line.empty();
        return length;
    }
    if (t.at_section_start) {
        t.at_section_start = false;
        start_status(t, line);
        return t.cause.empty() ? length : 0;
    }
    if (line.empty()) {
        if (t.code >= 100 && t.code < 200 && t.code != 101) {
            t.at_section_start = true;  // an interim reply; the real one follows
            return length;
        }
        t.headers_complete = true;
        t.follow = http::is_redirect(t.code) && !t.location.empty();
        t.body_reader = BodyReader(!t.follow && equal_ignoring_case(t.content_encoding, "gzip"));
        return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_field_value(line.substr(colon + 1));
    if (equal_ignoring_case(name, "Location") && !t.has_location) {
        t.has_location = true;
        t.location = value;
    } else if (equal_ignoring_case(name, "Content-Encoding") && !t.has_content_encoding) {
        t.has_content_encoding = true;
        t.content_encoding = value;
    }
    return length;
}

size_t take_body(char* buffer, size_t size, size_t count, void* data) {
    Transfer& t = *static_cast<Transfer*>(data);
    size_t length = size * count;
    std::string_view bytes(buffer, length);
    if (!t.status_seen) {
        // A reply without a status line: only its first line is wanted, to
        // name it in the failure text.
        size_t room = first_line_limit - t.first_line.size();
        t.first_line.append(bytes.substr(0, room));
        bool line_complete = t.first_line.find('\n') != std::string::npos;
        return line_complete || length > room ? 0 : length;
    }
    if (t.follow) {
        t.drained += length;
        return t.drained > redirect_body_drain ? 0 : length;
    }
    return t.body_reader.take(bytes) ? length : 0;
}

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return {};
}

curl_socket_t open_socket(void* data, curlsocktype purpose, curl_sockaddr* address) {
    auto& client = *static_cast<HttpClient*>(data);
    curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (purpose == CURLSOCKTYPE_IPCXN && client.current != nullptr && socket != CURL_SOCKET_BAD) {
        Transfer& t = *client.current;
        if (t.first_address.empty()) t.first_address = address_text(&address->addr);
        t.sockets.push_back(socket);
    }
    return socket;
}

int close_socket_callback(void* data, curl_socket_t socket) {
    auto& client = *static_cast<HttpClient*>(data);
    if (client.current != nullptr) std::erase(client.current->sockets, socket);
    close_socket(socket);
    return 0;
}

// Called once the connection (TLS included) is up and the request is about to go.
int connection_ready(void* data, char*, char*, int, int) {
    static_cast<Transfer*>(data)->connection_ready = true;
    return CURL_PREREQFUNC_OK;
}

// libcurl's notes on an HTTP/2 stream the server refused (nghttp2 refuses the
// streams a GOAWAY leaves out the same way): its HTTP/2 trace's, and, on a
// fresh connection, its own before it sends the request again. No other
// signal of a refusal reaches the program. Each note may follow bracketed
// tags ("[HTTP/2] [3] "); what the server sends is never at the start.
bool refused_stream_note(std::string_view text) {
    while (text.starts_with('[')) {
        size_t end = text.find("] ");
        if (end == std::string_view::npos) return false;
        text.remove_prefix(end + 2);
    }
    return text.starts_with("REFUSED_STREAM, try again on a new connection") ||
           text.starts_with("REFUSED_STREAM, retrying a fresh connect");
}

// What libcurl tells a debug callback: the first header section written
// through an https:// proxy (CONNECT, or the request itself) follows the TLS
// handshake with the proxy; and the note of a refused HTTP/2 stream. Nothing
// of it is kept.
int watch_transfer(CURL*, curl_infotype type, char* text, size_t size, void* data) {
    Transfer& t = *static_cast<Transfer*>(data);
    if (type == CURLINFO_HEADER_OUT) t.proxy_written_to = true;
    if (type == CURLINFO_TEXT && refused_stream_note(std::string_view(text, size))) t.stream_refused = true;
    return 0;
}

bool socket_connected(curl_socket_t socket) {
    sockaddr_storage peer{};
    SockLen length = sizeof peer;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// Whether the TLS handshake may have begun: the TCP connection is up and,
// through a tunnel, the proxy has answered CONNECT with success. However long
// the proxy took over that answer is not the handshake's time.
bool handshake_begun(CURL* easy, const Transfer& t) {
    if (!std::any_of(t.sockets.begin(), t.sockets.end(), socket_connected)) return false;
    if (!t.tunnel) return true;
    long connect_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    return connect_code / 100 == 2;
}

// Whether the TLS handshake with an https:// proxy is still under way: from
// the TCP connection to the proxy until the first header section goes to it.
bool in_proxy_handshake(const Transfer& t) {
    return t.tls_proxy && !t.proxy_written_to && !t.connection_ready;
}

// The TLS handshake with the service runs from its beginning until the
// connection is ready for the request; the one with an https:// proxy, if
// any, comes before it and has a limit of its own.
bool handshake_too_long(CURL* easy, Transfer& t) {
    Clock::time_point now = Clock::now();
    if (in_proxy_handshake(t)) {
        if (!t.proxy_handshake_started) {
            if (std::any_of(t.sockets.begin(), t.sockets.end(), socket_connected)) t.proxy_handshake_started = now;
            return false;
        }
        return now - *t.proxy_handshake_started > handshake_limit;
    }
    if (!t.https || t.connection_ready) return false;
    if (!t.handshake_started) {
        if (handshake_begun(easy, t)) t.handshake_started = now;
        return false;
    }
    return now - *t.handshake_started > handshake_limit;
}

struct TransferResult {
    CURLcode code = CURLE_OK;
    bool handshake_timed_out = false;
};

// Runs the transfer on the multi interface so that the handshake limit can be
// checked between short waits.
TransferResult run_transfer(HttpClient& client, Transfer& t) {
    TransferResult result;
    client.current = &t;
    curl_multi_add_handle(client.multi, client.easy);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(client.multi, &running) != CURLM_OK) {
            result.code = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(client.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result.code = message->data.result;
                done = true;
            }
        }
        if (done) break;
        if (handshake_too_long(client.easy, t)) {
            result.handshake_timed_out = true;
            break;
        }
        curl_multi_poll(client.multi, nullptr, 0, poll_interval_ms, nullptr);
    }
    // Removing a transfer that is still running closes its connection.
    curl_multi_remove_handle(client.multi, client.easy);
    client.current = nullptr;
    return result;
}

// Failure texts.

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

std::string tls_verification_cause(long verify_result, const char* error_text) {
    constexpr std::string_view prefix = "tls: failed to verify certificate: x509: ";
    switch (verify_result) {
        case 2: case 18: case 19: case 20: case 21:  // no trusted issuer found
            return std::string(prefix) + "certificate signed by unknown authority";
        case 9: case 10:
            return std::string(prefix) + "certificate has expired or is not yet valid";
        default:
#if defined(_WIN32)
            // A refusal of Windows' chain engine that OpenSSL has no code for, named.
            if (verify_result == 50 && !platform::last_chain_refusal().empty())
                return std::string(prefix) + chain_refusal_cause(platform::last_chain_refusal());
#endif
            return error_text;
    }
}

struct Route {
    bool direct = true;
    url::Url proxy;
};

// Whether libcurl would send this name to the system's resolver: addresses,
// "localhost" and the names below it it answers itself, and a name without
// an ASCII form it refuses before any lookup.
bool resolver_name(std::string_view name) {
    if (name.empty() || !is_ascii(name) || name.find(':') != std::string_view::npos) return false;
    if (name.find_first_not_of("0123456789.") == std::string_view::npos) return false;
    std::string lowered = lower(std::string(name));
    if (lowered.ends_with('.')) lowered.pop_back();
    return lowered != "localhost" && !lowered.ends_with(".localhost");
}

// A lookup on a thread of its own, shared with the exchange for as long as
// the exchange waits and kept alive by the thread after that.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    platform::HostLookup result;
};

// The system's resolver can be given no time limit and cannot be cancelled,
// and one whose name servers never answer keeps a lookup for as long as its
// own settings say (28 s with three servers, far longer with options of its
// own). So the lookup runs on a detached thread that the exchange waits for
// only until its deadline; one still running then holds up neither the
// exchange nor the end of the process. Nothing when the deadline came first.
std::optional<platform::HostLookup> look_up_until(const std::string& name, Clock::time_point deadline) {
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, name] {
            platform::HostLookup result = platform::look_up_host(name);
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->result = std::move(result);
            pending->done = true;
            pending->finished.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return platform::look_up_host(name);  // no thread to be had: the resolver's own limits apply
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->finished.wait_until(lock, deadline, [&] { return pending->done; })) return std::nullopt;
    return std::move(pending->result);
}

struct NameLookup {
    std::string cause;       // why the request cannot go ahead, if it cannot
    std::string curl_entry;  // "name:port:addresses" for CURLOPT_RESOLVE, if any
};

// The one name a request makes libcurl look up (the service's, or the
// proxy's when there is one; a SOCKS5 proxy gets the service's name), looked
// up here instead: the system's resolver cannot be held to a deadline
// inside libcurl, and libcurl does not pass on the resolver's message. Each
// name is looked up once a run.
NameLookup look_up(HttpClient& client, const Route& route, const url::Url& u, Clock::time_point deadline) {
    NameLookup outcome;
    const url::Url& target = route.direct ? u : route.proxy;
    const std::string name = ascii_hostname(target);
    if (!resolver_name(name)) return outcome;
    auto known = client.addresses.find(name);
    if (known == client.addresses.end()) {
        std::optional<platform::HostLookup> lookup = look_up_until(name, deadline);
        if (!lookup) {
            outcome.cause = deadline_cause;
            return outcome;
        }
        if (!lookup->found) {
            outcome.cause = std::string(route.direct ? "" : "proxyconnect tcp: ") + "dial tcp: lookup " + name +
                            ": " + lookup->error;
            return outcome;
        }
        known = client.addresses.emplace(name, std::move(lookup->addresses)).first;
    }
    std::string port = url::port(target);
    outcome.curl_entry = name + ":" + (port.empty() ? default_port(target.scheme) : port) + ":";
    for (const std::string& address : known->second) {
        if (outcome.curl_entry.back() != ':') outcome.curl_entry += ',';
        outcome.curl_entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    return outcome;
}

// Header sections beyond a limit of the client, in the words used for every
// protocol.
std::string header_line_too_long(std::size_t limit) {
    return "net/http: server response header line exceeded " + std::to_string(limit) + " bytes; aborted";
}
std::string header_section_too_large(std::string_view limit) {
    return "net/http: server response headers exceeded " + std::string(limit) + "; aborted";
}

// nghttp2 refuses some header blocks that libcurl would take: a field over
// 64 KiB, which its HPACK decoder answers with a compression error (the one
// such error a working server causes), and a block spread over more than 8
// CONTINUATION frames (up to 147456 bytes at the default frame size, fewer
// when the server sends smaller frames). Empty when the failure is another.
std::string http2_header_limit_cause(std::string_view error_text) {
    if (error_text.find("COMPRESSION_ERROR") != std::string_view::npos) return header_line_too_long(65536);
    if (error_text.find("CONTINUATION") != std::string_view::npos)
        return header_section_too_large("8 CONTINUATION frames");
    return {};
}

std::string curl_error_text(CURLcode code, const char* error_buffer) {
    return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

// The cause of a transfer that brought no reply.
std::string failure_cause(HttpClient& client, const Transfer& t, CURLcode code, const char* error_buffer,
                          const url::Url& u, const Route& route) {
    CURL* easy = client.easy;
    const std::string proxy_prefix = route.direct ? "" : "proxyconnect tcp: ";
    long os_error = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
    long connect_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    std::string error_text = curl_error_text(code, error_buffer);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "dial tcp: lookup " + ascii_hostname(u) + ": no such host";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return proxy_prefix + "dial tcp: lookup " + ascii_hostname(route.proxy) + ": no such host";
        case CURLE_URL_MALFORMAT:
            // A name that has no ASCII form cannot be looked up either.
            if (error_text.find("ACE") != std::string::npos)
                return "dial tcp: lookup " + url::hostname(u) + ": no such host";
            return error_text;
        case CURLE_COULDNT_CONNECT: {
            if (os_error == 0) return error_text;
            std::string address = t.first_address;
            if (address.empty()) address = curl_authority(route.direct ? u : route.proxy);
            return proxy_prefix + "dial tcp " + address + ": " +
                   platform::describe_socket_error(platform::SocketCall::connect, os_error);
        }
        case CURLE_OPERATION_TIMEDOUT:
            return std::string(deadline_cause);
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify_result = 0;
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify_result);
            return tls_verification_cause(verify_result, error_text.c_str());
        }
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_FAIL_REWIND:  // the server closed a reused connection after reading the request
            return "EOF";
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
            // libcurl rejects some status lines itself and keeps their text.
            return "malformed HTTP response: " + lower(error_text);
        case CURLE_OUT_OF_MEMORY:  // libcurl 7 for a header line over its limit
            if (!t.headers_complete && t.status_seen) return header_line_too_long(CURL_MAX_HTTP_HEADER);
            return error_text;
#if LIBCURL_VERSION_NUM >= 0x080600
        case CURLE_TOO_LARGE:  // libcurl 8; also for parts of the request, before any reply
            if (error_text.starts_with("Too many response headers")) return header_section_too_large("5000 fields");
            if (!t.headers_complete && t.status_seen) return header_line_too_long(CURL_MAX_HTTP_HEADER);
            return error_text;
#endif
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: {
            if (error_text.find("Too large response headers") != std::string::npos)
                return header_section_too_large("307200 bytes");
            if (os_error == 0) return error_text;
            char* local_ip = nullptr;
            char* remote_ip = nullptr;
            long local_port = 0, remote_port = 0;
            curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &local_ip);
            curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port);
            curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &remote_ip);
            curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &remote_port);
            bool reading = code == CURLE_RECV_ERROR;
            const std::string error = platform::describe_socket_error(
                reading ? platform::SocketCall::read : platform::SocketCall::write, os_error);
            if (local_ip == nullptr || remote_ip == nullptr || *local_ip == '\0' || *remote_ip == '\0') return error;
            auto join = [](const char* ip, long port) {
                return bracketed(ip) + ":" + std::to_string(port);
            };
            return std::string(reading ? "read" : "write") + " tcp " + join(local_ip, local_port) + "->" +
                   join(remote_ip, remote_port) + ": " + error;
        }
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: {
            std::string cause = http2_header_limit_cause(error_text);
            return cause.empty() ? "http2: " + error_text : cause;
        }
        default:
            return error_text;
    }
}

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

// What one request of an exchange asks for.
struct Plan {
    url::Url url;
    bool with_body = true;  // a POST with the body; a GET without one otherwise
    bool content_type = true;
    bool api_key = true;
    std::string referer;
};

// What one request brought: a reply (maybe a redirect to follow) or a cause.
struct Outcome {
    bool replied = false;
    std::string cause;
    std::vector<std::pair<std::size_t, std::size_t>> peer_text;  // in cause
    std::string status_text;
    int code = 0;
    bool follow = false;
    std::string location;
    std::string body;
    bool cut = false;  // the body's reading stopped before its end
};

Outcome failed(std::string cause) {
    Outcome outcome;
    outcome.cause = std::move(cause);
    return outcome;
}

bool no_trusted_issuer(long verify_result) {
    switch (verify_result) {
        case 2: case 18: case 19: case 20: case 21:
            return true;
        default:
            return false;
    }
}

// A certificate chain whose issuer the trust store's hashed directory lacks
// is checked once more with the store's bundle read too: the failed
// handshake sent nothing of the request. True when that is to be done; from
// then on the bundle is read for every handshake of the run.
bool read_bundle_for_issuer(HttpClient& client, CURLcode code) {
    if (code != CURLE_PEER_FAILED_VERIFICATION || client.bundle_when_dir_lacks_issuer.empty()) return false;
    long service_result = 0, proxy_result = 0;
    curl_easy_getinfo(client.easy, CURLINFO_SSL_VERIFYRESULT, &service_result);
    curl_easy_getinfo(client.easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &proxy_result);
    if (!no_trusted_issuer(service_result) && !no_trusted_issuer(proxy_result)) return false;
    client.trusted_bundle = std::exchange(client.bundle_when_dir_lacks_issuer, {});
    curl_easy_setopt(client.easy, CURLOPT_CAINFO, client.trusted_bundle.c_str());
    curl_easy_setopt(client.easy, CURLOPT_PROXY_CAINFO, client.trusted_bundle.c_str());
    return true;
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

Outcome send(HttpClient& client, const Plan& plan, std::string_view api_key, const std::string& body,
             Clock::time_point deadline) {
    const url::Url& u = plan.url;
    const bool known_scheme = u.scheme == "http" || u.scheme == "https";
    const bool send_api_key = plan.api_key && !api_key.empty();
    // The checks come in the client's order: header values, scheme, host, proxy.
    if (known_scheme && send_api_key && !http::valid_field_value(api_key))
        return failed("net/http: invalid header field value for \"X-Api-Key\"");
    if (!known_scheme) return failed("unsupported protocol scheme " + quote(u.scheme));
    if (u.host.empty()) return failed("http: no Host in request URL");
    ProxyChoice choice = choose_proxy(client.proxy_settings, u);
    if (!choice.ok) return failed(choice.error);
    Route route{choice.direct, choice.proxy};
    std::string port = url::port(u);
    if (route.direct && !port.empty() && (port.size() > 5 || std::stol(port) > 65535))
        return failed("dial tcp: address " + port + ": invalid port");
    if (Clock::now() >= deadline) return failed(std::string(deadline_cause));
    const NameLookup lookup = look_up(client, route, u, deadline);
    if (!lookup.cause.empty()) return failed(lookup.cause);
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
    // debug callback, and only when verbose (watch_transfer). HTTP/2 comes
    // only with https.
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, t.tls_proxy || https ? 1L : 0L);

    TransferResult result = run_transfer(client, t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    if (result.handshake_timed_out)
        return failed(std::string(in_proxy_handshake(t) ? "proxyconnect tcp: " : "") + "net/http: TLS handshake timeout");
    if (!t.cause.empty()) return failed(t.cause);
    if (!t.status_seen && !t.first_line.empty()) return failed(first_line_cause(t.first_line));
    if (!t.headers_complete) {
        if (result.code == CURLE_OK) return failed("unexpected EOF");
        if (read_bundle_for_issuer(client, result.code)) return send(client, plan, api_key, body, deadline);
        long connect_code = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        if (tunnel && connect_code != 0 && connect_code / 100 != 2) return tunnel_refused(t.connect_status_line);
        return failed(failure_cause(client, t, result.code, error_buffer, u, route));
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

Exchange no_reply(std::string text) { return {std::string(no_reply_status), std::move(text), {}, false}; }

// The quoted parts of a text ("..." with backslash escapes), quotation
// marks included: what a cause about a peer's value quotes of it.
std::vector<std::pair<std::size_t, std::size_t>> quoted_parts(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        std::size_t close = i + 1;
        while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
        close = std::min(close + 1, text.size());
        parts.emplace_back(i, close);
        i = close - 1;
    }
    return parts;
}

// Where a cause quotes the peer: a malformed status line, version or code.
std::vector<std::pair<std::size_t, std::size_t>> quoted_status_line(std::string_view cause) {
    if (!cause.starts_with("malformed HTTP ")) return {};
    return quoted_parts(cause);
}

// shown_url_from_peer: the URL shown is a Location value. cause_peer_text:
// the parts of the cause that quote the peer, offsets in the cause.
Exchange connection_failure(std::string_view shown_url, std::string_view cause, bool shown_url_from_peer = false,
                            std::vector<std::pair<std::size_t, std::size_t>> cause_peer_text = {}) {
    std::string text(connection_failed);
    text += "Post ";
    const std::size_t url_at = text.size();
    text += quote(shown_url);
    const std::size_t url_end = text.size();
    text += ": ";
    const std::size_t cause_at = text.size();
    text += cause;
    Exchange failure = no_reply(std::move(text));
    if (shown_url_from_peer) failure.peer_text.emplace_back(url_at, url_end);
    for (const auto& [first, second] : cause_peer_text)
        failure.peer_text.emplace_back(cause_at + first, cause_at + second);
    return failure;
}

// The next request of a chain after a redirect reply.
void follow_redirect(Plan& plan, const Outcome& reply, url::Url next, const url::Url& first) {
    // 307 and 308 send the first request's POST again, body and content
    // fields included, even after a 301, 302 or 303 made a GET of it.
    const bool repeat_post = reply.code == 307 || reply.code == 308;
    plan.with_body = repeat_post;
    plan.content_type = repeat_post;
    plan.referer = plan.url.scheme == "https" && next.scheme == "http" ? std::string() : url::without_user(plan.url);
    // The API key goes only to the first host and the names below it.
    if (plan.api_key && first.host != next.host &&
        !http::is_domain_or_subdomain(ascii_hostname(next), ascii_hostname(first)))
        plan.api_key = false;
    plan.url = std::move(next);
}

#if defined(_WIN32)
CURLcode judge_by_system(CURL*, void* ssl_context, void*) {
    return platform::judge_chains_by_system(ssl_context) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}
#endif

#if !defined(_WIN32)
std::string getenv_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

void set_trusted_bundle(CURL* easy, const char* file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file);
}

// libcurl reads neither SSL_CERT_FILE nor SSL_CERT_DIR itself; the system's
// store is where libcurl was built to look.
void set_trust_store(HttpClient& client) {
    CURL* easy = client.easy;
    TrustSettings settings{getenv_text("SSL_CERT_FILE"), getenv_text("SSL_CERT_DIR"), {}, {}};
    char* system_file = nullptr;
    char* system_dir = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_file);
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &system_dir);
    auto exists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    if (system_file != nullptr) settings.system_file = system_bundle(system_file, exists);
    if (system_dir != nullptr) settings.system_dir = system_dir;
    const TrustStore store = choose_trust_store(settings, platform::holds_hashed_certificates);
    const char* dir = store.dir.empty() ? nullptr : store.dir.c_str();
    set_trusted_bundle(easy, store.file.empty() ? nullptr : store.file.c_str());
    if (exists(store.file_when_dir_lacks_issuer)) client.bundle_when_dir_lacks_issuer = store.file_when_dir_lacks_issuer;
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir);
}
#endif

}  // namespace

HttpClientPtr create_client() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
#if LIBCURL_VERSION_NUM >= 0x080300
    // The HTTP/2 layer's trace tells of a refused stream (watch_transfer); it
    // is written only for a verbose transfer, to the debug callback.
    static const bool traced = curl_global_trace("http/2") == CURLE_OK;
    (void)traced;
#endif
    HttpClientPtr client(new HttpClient);
    client->easy = curl_easy_init();
    client->multi = curl_multi_init();
    CURL* easy = client->easy;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Names are looked up before libcurl needs them (look_up). Should libcurl
    // ever start a lookup of its own, one still running when its transfer ends
    // is left behind rather than waited for.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#if !defined(_WIN32)
    set_trust_store(*client);
#else
    // Windows' chain engine judges the server's certificates (platform_chain.h).
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, judge_by_system);
#endif
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Servers such as nginx answer a redirect or an error before they have
    // read the body. Finishing the short body keeps the connection for the
    // next request instead of closing it half-sent (then whether it survives
    // would depend on timing).
    curl_easy_setopt(easy, CURLOPT_KEEP_SENDING_ON_ERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // gzip is undone by BodyReader
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);  // so that such a reply can be named, not followed
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_limit_ms);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seek_body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, client.get());
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, close_socket_callback);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, client.get());
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, connection_ready);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, watch_transfer);
    return client;
}

Exchange post(HttpClient& client, std::string_view url_text, std::string_view api_key, const json::Value& body) {
    const std::string body_text = json::write_compact(body);
    url::ParseResult parsed = url::parse(url_text);
    if (!parsed.ok) return no_reply(std::string(request_unbuildable) + parsed.error);
    if (!client.proxy_settings_read) {
        client.proxy_settings = read_proxy_settings([](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
        });
        client.proxy_settings_read = true;
    }
    const Clock::time_point deadline = Clock::now() + exchange_limit;
    const url::Url first = parsed.url;
    Plan plan;
    plan.url = std::move(parsed.url);
    for (int number = 1;; ++number) {
        Outcome reply = send(client, plan, api_key, body_text, deadline);
        if (!reply.replied) {
            // What the cause quotes of a peer: a proxy's reason phrase, a malformed status line.
            std::vector<std::pair<std::size_t, std::size_t>> quoted = reply.peer_text;
            for (const auto& part : quoted_status_line(reply.cause)) quoted.push_back(part);
            return connection_failure(url::redacted(plan.url), reply.cause, false, std::move(quoted));
        }
        if (!reply.follow) return {reply.status_text, std::string(trim_white_space(reply.body)), {}, reply.cut};
        url::ParseResult next = url::resolve(plan.url, reply.location);
        if (!next.ok) {
            // The Location value and the reader's message about it, which quotes its parts.
            const std::string cause = "failed to parse Location header " + quote(reply.location) + ": " + next.error;
            return connection_failure(url::redacted(plan.url), cause, false, quoted_parts(cause));
        }
        if (number == most_requests) return connection_failure(reply.location, "stopped after 10 redirects", true);
        // Following would send the API key, credentials and maybe the body
        // in the clear.
        if (plan.url.scheme == "https" && next.url.scheme == "http")
            return connection_failure(url::redacted(plan.url), "refused redirect from https to http");
        follow_redirect(plan, reply, std::move(next.url), first);
    }
}

}  // namespace tavrolin
