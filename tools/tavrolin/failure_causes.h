// The cause a failed request shows after its URL, from every result code
// libcurl can end a transfer with. libcurl's own wording never reaches the
// report: its error text is only read for a few facts (failure_facts below),
// and the cause is made of this program's words, the system's socket and
// resolver messages and the addresses and names the program itself used.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin {

// What libcurl's error text tells beyond its result code, read into a fixed
// set. Nothing of the text is kept.
enum class LibcurlNote {
    none,
    response_headers_too_large,  // over libcurl 7's 300 KiB for a header section
    too_many_response_headers,   // over libcurl 8's 5000 fields
    h2_header_field_too_large,   // nghttp2's HPACK decoder refused a field over 64 KiB
    h2_too_many_continuations,   // nghttp2 refused a block in more than 8 CONTINUATION frames
    h2_stream_reset,             // the server reset the stream (h2_stream, h2_error)
    host_without_ascii_form,     // a non-ASCII host name that has no ASCII form
    unsupported_response_code,   // libcurl refused a status line's code before any callback
    unsupported_http_version,    // libcurl refused a status line's version before any callback
    unsupported_http1_subversion,  // libcurl 8 refused a status line's HTTP/1 minor version (or the line)
    tls_alert_or_reason,         // the TLS layer's reason (tls_reason)
};

struct FailureFacts {
    CURLcode code = CURLE_OK;
    LibcurlNote note = LibcurlNote::none;
    unsigned long h2_stream = 0;
    unsigned long h2_error = 0;
    std::string tls_reason;  // the TLS library's fixed reason text (lower-case letters, digits, blanks)

    bool proxy_leg = false;  // failed on the way to or through a proxy, before the tunnel stood
    bool resend_stopped = false;  // libcurl would have sent the request again after the server read it
    bool connection_ended = false;  // the peer closed the connection (a FIN, no socket error)
    long os_error = 0;  // the socket layer's error number, if any
    std::string connect_address;  // "ADDR:PORT" connected to (the service's or the proxy's)
    std::string local_address;    // "ADDR:PORT" of an open connection that failed, if known
    std::string remote_address;
    bool remote_from_location = false;  // the service's address and name come from a Location value
    std::string host;        // the service's host name as looked up
    std::string proxy_host;  // the proxy's host name, through a proxy
    long verify_result = 0;  // the TLS layer's certificate verification result
    bool status_seen = false;  // a status line of the reply came
};

// A cause, and where in it a name or address taken from a redirect's
// Location value stands (a service's text, shown value by value).
struct Cause {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> from_location;
};

Cause failure_cause(const FailureFacts& facts);

// Reads the facts libcurl's error text holds into facts.note and its fields.
void read_libcurl_text(std::string_view error_text, FailureFacts& facts);

// The causes the exchange shows in more than one place.
inline constexpr std::string_view deadline_cause =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
inline constexpr std::string_view proxy_prefix = "proxyconnect tcp: ";
std::string header_line_too_long(std::size_t limit);
std::string header_section_too_large(std::string_view limit);

}  // namespace tavrolin
