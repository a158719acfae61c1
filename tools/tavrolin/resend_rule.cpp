// The resend rule, and reading libcurl's trace for a refused HTTP/2 stream.
#include "resend_rule.h"

namespace tavrolin {

Resend resend_decision(const ResendAttempt& attempt) {
    // A refused stream goes once more, however much of it had gone: the
    // server says it processed none of it.
    if (attempt.stream_refused && !attempt.sent_again) return Resend::refused_stream;
    // HTTP/1.1: a reused connection that failed before any byte of the
    // request was written. libcurl sends again only on a reused connection.
    if (!attempt.request_written) return Resend::nothing_written;
    return Resend::refused;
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

// libcurl 8's HTTP/2 trace when the server ended the connection.
bool connection_closed_note(std::string_view text) {
    return text.find("ingress: connection closed") != std::string_view::npos;
}

}  // namespace tavrolin
