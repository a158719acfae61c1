// When a request may go out a second time: only when its first attempt shows
// that the server never processed it.
#pragma once

#include <string_view>

namespace tavrolin {

// What the attempt that failed shows.
struct ResendAttempt {
    bool request_written = false;  // a byte of the request reached the connection
    bool stream_refused = false;   // HTTP/2: REFUSED_STREAM, or a GOAWAY that leaves the stream out
    bool sent_again = false;       // the request already went a second time
};

enum class Resend {
    refused,          // the server may have processed it: nothing is sent twice
    nothing_written,  // a reused connection failed before any byte of the request was written
    refused_stream,   // the server says it never processed the stream
};

Resend resend_decision(const ResendAttempt& attempt);

// Whether a note of libcurl's trace tells of an HTTP/2 stream the server
// refused (nghttp2 refuses the streams a GOAWAY leaves out the same way).
bool refused_stream_note(std::string_view text);

// Whether a note of libcurl's HTTP/2 trace tells that the server ended the
// connection (its TCP or TLS end, not a GOAWAY).
bool connection_closed_note(std::string_view text);

}  // namespace tavrolin
