// One request on libcurl: what its callbacks see and keep (the Transfer), the
// callbacks themselves, and the run of one transfer under the handshake limit.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_body.h"
#include "http_client.h"

namespace tavrolin::transport {

inline constexpr auto handshake_limit = std::chrono::seconds(10);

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
    std::string local_address, remote_address;  // of the latest connection, once it stood
    int ready_local_port = 0;  // the local port of the connection the request went on
    bool peer_closed = false;  // libcurl's trace tells that the server ended the connection
    std::vector<curl_socket_t> sockets;
    std::optional<Clock::time_point> handshake_started;
    bool connection_ready = false;

    // Sending again: how many connections the request was about to go out
    // on, whether any byte of it was written on the latest, an HTTP/2 stream
    // the server refused, and whether the request went once more.
    int attempts = 0;
    bool request_written = false;
    bool stream_refused = false;
    bool sent_again = false;
    bool resend_stopped = false;  // libcurl would have sent it again; it was stopped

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

struct TransferResult {
    CURLcode code = CURLE_OK;
    bool handshake_timed_out = false;
};

// Sets the callbacks of the client's handle; each transfer lends them its Transfer.
void install_transfer_callbacks(HttpClient& client);

// Runs the transfer on the multi interface so that the handshake limit can be
// checked between short waits.
TransferResult run_transfer(HttpClient& client, Transfer& t);

// Whether the TLS handshake with an https:// proxy is still under way.
bool in_proxy_handshake(const Transfer& t);

// Whether the peer ended the connection a request went on (known by its
// local port).
bool connection_ended(const HttpClient& client, int local_port);

std::string_view strip_line_end(std::string_view line);

}  // namespace tavrolin::transport
