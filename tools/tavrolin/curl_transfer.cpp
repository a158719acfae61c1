// libcurl's callbacks for one request, and the run of a transfer.
#include "curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "http_fields.h"
#include "resend_rule.h"

namespace tavrolin::transport {

namespace {

constexpr long poll_interval_ms = 50;  // how late a handshake time-out may fire
// A redirect reply's body is read this far so that its connection can serve
// the next request; a longer one is abandoned with its connection.
constexpr std::size_t redirect_body_drain = 2048;
// A reply without a status line is read this far to name its first line.
constexpr std::size_t first_line_limit = 65536;

#if defined(_WIN32)
using SockLen = int;
void close_socket(curl_socket_t socket) { closesocket(socket); }
#else
using SockLen = socklen_t;
void close_socket(curl_socket_t socket) { close(socket); }
#endif

// libcurl callbacks.

size_t read_body(char* buffer, size_t size, size_t count, void* data) {
    Transfer& t = *static_cast<Transfer*>(data);
    size_t length = std::min(size * count, t.body.size() - t.body_sent);
    std::memcpy(buffer, t.body.data() + t.body_sent, length);
    t.body_sent += length;
    return length;
}

// libcurl sends a request again on a new connection on its own when a
// reused connection ends before any reply, and when an HTTP/2 stream is
// refused; a request with a body is rewound first. Whether it may go again
// is decided by the rule of resend_rule.h, here for the body and in
// connection_ready for every request.
ResendAttempt latest_attempt(const Transfer& t) { return {t.request_written, t.stream_refused, t.sent_again}; }

int seek_body(void* data, curl_off_t offset, int origin) {
    Transfer& t = *static_cast<Transfer*>(data);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_FAIL;
    if (resend_decision(latest_attempt(t)) == Resend::refused) return CURL_SEEKFUNC_FAIL;
    t.body_sent = 0;
    return CURL_SEEKFUNC_OK;
}

}  // namespace

std::string_view strip_line_end(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

namespace {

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

int socket_local_port(curl_socket_t socket) {
    sockaddr_storage local{};
    SockLen length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    return 0;
}

curl_socket_t open_socket(void* data, curlsocktype purpose, curl_sockaddr* address) {
    auto& client = *static_cast<HttpClient*>(data);
    curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket != CURL_SOCKET_BAD) client.open_sockets.push_back(socket);
    if (purpose == CURLSOCKTYPE_IPCXN && client.current != nullptr && socket != CURL_SOCKET_BAD) {
        Transfer& t = *client.current;
        if (t.connection_ready) {
            // A new connection for a request sent again: its own handshake,
            // under the same limits.
            t.connection_ready = false;
            t.handshake_started.reset();
            t.proxy_written_to = false;
            t.proxy_handshake_started.reset();
        }
        if (t.first_address.empty()) t.first_address = address_text(&address->addr);
        t.sockets.push_back(socket);
    }
    return socket;
}

// Whether the peer has ended the connection: a FIN is all that is left to read.
bool peer_ended(curl_socket_t socket) {
    char byte = 0;
#if defined(_WIN32)
    u_long nonblocking = 1;
    ioctlsocket(socket, FIONBIO, &nonblocking);
    return recv(socket, &byte, 1, MSG_PEEK) == 0;
#else
    return recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#endif
}

}  // namespace

// Whether the peer ended the connection a request went on (known by its
// local port), which may have been opened by an earlier request and may be
// closed by libcurl before or after the transfer ends.
bool connection_ended(const HttpClient& client, int local_port) {
    if (local_port == 0) return false;
    if (std::find(client.ended_ports.begin(), client.ended_ports.end(), local_port) != client.ended_ports.end())
        return true;
    for (curl_socket_t socket : client.open_sockets)
        if (socket_local_port(socket) == local_port) return peer_ended(socket);
    return false;
}

namespace {

// Both ends of a connection that stands, for a failure text.
void note_addresses(Transfer& t) {
    for (curl_socket_t socket : t.sockets) {
        sockaddr_storage local{}, remote{};
        SockLen local_length = sizeof local, remote_length = sizeof remote;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0) continue;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) continue;
        t.local_address = address_text(reinterpret_cast<const sockaddr*>(&local));
        t.remote_address = address_text(reinterpret_cast<const sockaddr*>(&remote));
    }
}

int close_socket_callback(void* data, curl_socket_t socket) {
    auto& client = *static_cast<HttpClient*>(data);
    if (client.current != nullptr) std::erase(client.current->sockets, socket);
    std::erase(client.open_sockets, socket);
    if (peer_ended(socket)) client.ended_ports.push_back(socket_local_port(socket));
    close_socket(socket);
    return 0;
}

// Called once the connection (TLS included) is up and the request is about to
// go: on every connection libcurl sends it on, a new one for each time it
// would send it again. Only the resend rule lets a second attempt through.
int connection_ready(void* data, char*, char*, int, int local_port) {
    Transfer& t = *static_cast<Transfer*>(data);
    t.ready_local_port = local_port;
    if (t.attempts++ > 0) {
        switch (resend_decision(latest_attempt(t))) {
            case Resend::refused:
                t.resend_stopped = true;
                return CURL_PREREQFUNC_ABORT;
            case Resend::refused_stream:
                t.sent_again = true;
                t.stream_refused = false;
                break;
            case Resend::nothing_written:
                break;
        }
        t.request_written = false;
        t.peer_closed = false;
        t.body_sent = 0;
    }
    t.connection_ready = true;
    return CURL_PREREQFUNC_OK;
}

// What libcurl tells a debug callback: the first header section written
// through an https:// proxy (CONNECT, or the request itself) follows the TLS
// handshake with the proxy; whether bytes of the request were written; and
// its HTTP/2 trace's notes of a refused stream and of a connection the
// server ended. Nothing of its text is kept.
int watch_transfer(CURL*, curl_infotype type, char* text, size_t size, void* data) {
    Transfer& t = *static_cast<Transfer*>(data);
    if (type == CURLINFO_HEADER_OUT) t.proxy_written_to = true;
    // libcurl tells of the request's bytes once they are written; a CONNECT
    // comes before the connection is ready and is not the request.
    if ((type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) && size > 0 && t.connection_ready)
        t.request_written = true;
    if (type == CURLINFO_TEXT && refused_stream_note(std::string_view(text, size))) t.stream_refused = true;
    if (type == CURLINFO_TEXT && connection_closed_note(std::string_view(text, size))) t.peer_closed = true;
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

}  // namespace

// Whether the TLS handshake with an https:// proxy is still under way: from
// the TCP connection to the proxy until the first header section goes to it.
bool in_proxy_handshake(const Transfer& t) {
    return t.tls_proxy && !t.proxy_written_to && !t.connection_ready;
}

namespace {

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

}  // namespace

void install_transfer_callbacks(HttpClient& client) {
    CURL* easy = client.easy;
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, seek_body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &client);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, close_socket_callback);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &client);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, connection_ready);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, watch_transfer);
}

TransferResult run_transfer(HttpClient& client, Transfer& t) {
    TransferResult result;
    client.current = &t;
    client.ended_ports.clear();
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
        note_addresses(t);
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

}  // namespace tavrolin::transport
