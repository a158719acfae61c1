// The table from libcurl's result codes to causes in the client's wording.
#include "failure_causes.h"

#include <cctype>
#include <cerrno>
#include <iterator>

#include "platform.h"
#if defined(_WIN32)
#include "chain_verdict.h"
#include "platform_chain.h"
#endif

namespace tavrolin {

namespace {

// HTTP/2 error codes by name (RFC 9113, section 7).
std::string http2_error_name(unsigned long code) {
    static constexpr std::string_view names[] = {
        "NO_ERROR",        "PROTOCOL_ERROR", "INTERNAL_ERROR",     "FLOW_CONTROL_ERROR", "SETTINGS_TIMEOUT",
        "STREAM_CLOSED",   "FRAME_SIZE_ERROR", "REFUSED_STREAM",   "CANCEL",             "COMPRESSION_ERROR",
        "CONNECT_ERROR",   "ENHANCE_YOUR_CALM", "INADEQUATE_SECURITY", "HTTP_1_1_REQUIRED",
    };
    if (code < std::size(names)) return std::string(names[code]);
    return "unknown error code " + std::to_string(code);
}

// The verification message for an OpenSSL X509_V_ERR_* result.
std::string verification_cause(long verify_result, const std::string& host, Cause& cause) {
    constexpr std::string_view prefix = "tls: failed to verify certificate: x509: ";
    switch (verify_result) {
        case 2: case 18: case 19: case 20: case 21:  // no trusted issuer found
            return std::string(prefix) + "certificate signed by unknown authority";
        case 9: case 10:
            return std::string(prefix) + "certificate has expired or is not yet valid";
        case 0:    // libcurl's own check of the name after a chain that verified
        case 1:    // the same in libcurl 8, which fails the name before it reads the chain's result
        case 62: {  // X509_V_ERR_HOSTNAME_MISMATCH
            std::string text = std::string(prefix) + "certificate is not valid for ";
            cause.from_location.emplace_back(text.size(), text.size() + host.size());
            return text + host;
        }
        case 7:
            return std::string(prefix) + "certificate signature is invalid";
        case 23:
            return std::string(prefix) + "certificate has been revoked";
        default:
#if defined(_WIN32)
            // A refusal of Windows' chain engine that OpenSSL has no code for, named.
            if (verify_result == 50 && !platform::last_chain_refusal().empty())
                return std::string(prefix) + chain_refusal_cause(platform::last_chain_refusal());
#endif
            return std::string(prefix) + "certificate verification failed (error " + std::to_string(verify_result) +
                   ")";
    }
}

}  // namespace

std::string header_line_too_long(std::size_t limit) {
    return "net/http: server response header line exceeded " + std::to_string(limit) + " bytes; aborted";
}

std::string header_section_too_large(std::string_view limit) {
    return "net/http: server response headers exceeded " + std::string(limit) + "; aborted";
}

void read_libcurl_text(std::string_view text, FailureFacts& facts) {
    auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
    if (has("Too large response headers")) {
        facts.note = LibcurlNote::response_headers_too_large;
    } else if (has("Too many response headers")) {
        facts.note = LibcurlNote::too_many_response_headers;
    } else if (has("COMPRESSION_ERROR")) {
        facts.note = LibcurlNote::h2_header_field_too_large;
    } else if (has("CONTINUATION")) {
        facts.note = LibcurlNote::h2_too_many_continuations;
    } else if (has("Unsupported response code")) {
        facts.note = LibcurlNote::unsupported_response_code;
    } else if (has("Unsupported HTTP/1 subversion")) {
        facts.note = LibcurlNote::unsupported_http1_subversion;
    } else if (has("Unsupported HTTP version")) {
        facts.note = LibcurlNote::unsupported_http_version;
    } else if (has("ACE")) {
        facts.note = LibcurlNote::host_without_ascii_form;
    } else if (std::size_t at = text.find("HTTP/2 stream "); at != std::string_view::npos && has("(err ")) {
        // "HTTP/2 stream 1 was not closed cleanly: INTERNAL_ERROR (err 2)": the
        // numbers only; the name comes from this program's own table.
        auto number_at = [&](std::size_t from) {
            unsigned long value = 0;
            while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from])))
                value = value * 10 + static_cast<unsigned long>(text[from++] - '0');
            return value;
        };
        facts.note = LibcurlNote::h2_stream_reset;
        facts.h2_stream = number_at(at + 14);
        facts.h2_error = number_at(text.find("(err ") + 5);
    } else if (std::size_t at = text.find(":SSL routines:"); at != std::string_view::npos) {
        // OpenSSL's "error:0A000086:SSL routines::certificate verify failed":
        // its reason, which is a fixed text of the TLS library.
        std::size_t start = text.find(':', at + 14);
        std::string reason;
        for (std::size_t i = start == std::string_view::npos ? text.size() : start + 1; i < text.size(); ++i) {
            const char c = text[i];
            if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != ' ')
                break;
            reason += c;
        }
        if (reason.starts_with("unexpected eof")) {
            facts.connection_ended = true;  // the peer ended the connection inside the handshake
        } else if (!reason.empty()) {
            facts.note = LibcurlNote::tls_alert_or_reason;
            facts.tls_reason = reason;
        }
    }
}

// Where libcurl gives no way to tell two causes apart, the one that sends the
// integrator the right way is taken: a connection that ends while the TLS
// handshake runs through a proxy's tunnel may have been ended by the proxy
// or by the service, and the proxy is named (the exchange decides proxy_leg);
// an HTTP/2 failure libcurl names no further is the server's protocol error.
Cause failure_cause(const FailureFacts& f) {
    Cause cause;
    const std::string prefix = f.proxy_leg ? std::string(proxy_prefix) : std::string();
    // "dial tcp: lookup NAME: ..." and the like: marks a name or address the
    // request took from a Location value.
    auto with_name = [&](std::string before, const std::string& name, std::string_view after, bool from_location) {
        if (from_location) cause.from_location.emplace_back(before.size(), before.size() + name.size());
        cause.text = before + name + std::string(after);
        return cause;
    };
    // The socket layer's message, with both ends of the connection when known.
    auto socket_failure = [&](platform::SocketCall call) {
        const std::string error = platform::describe_socket_error(call, f.os_error);
        if (f.local_address.empty() || f.remote_address.empty()) {
            cause.text = prefix + error;
            return cause;
        }
        const std::string op = call == platform::SocketCall::write ? "write" : "read";
        return with_name(prefix + op + " tcp " + f.local_address + "->", f.remote_address, ": " + error,
                         f.remote_from_location && !f.proxy_leg);
    };
    // The connection ended without a reply: the client's wording for it.
    auto ended = [&]() {
        if (f.os_error != 0 && f.os_error != EPIPE)
            return socket_failure(platform::SocketCall::read);
        if (f.os_error == EPIPE) return socket_failure(platform::SocketCall::write);
        cause.text = prefix + "EOF";
        return cause;
    };
    auto fixed = [&](std::string text) {
        cause.text = std::move(text);
        return cause;
    };

    if (f.resend_stopped) return fixed("EOF");
    switch (f.code) {
        case CURLE_OK:  // the connection ended inside the header section
            return fixed(prefix + "unexpected EOF");
        case CURLE_COULDNT_RESOLVE_HOST:
            return with_name("dial tcp: lookup ", f.host, ": no such host", f.remote_from_location);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return fixed(std::string(proxy_prefix) + "dial tcp: lookup " + f.proxy_host + ": no such host");
        case CURLE_URL_MALFORMAT:
            if (f.note == LibcurlNote::host_without_ascii_form)
                return with_name("dial tcp: lookup ", f.host, ": no such host", f.remote_from_location);
            return fixed("net/http: the request URL cannot be used");
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
            // Status lines libcurl refuses before any callback sees them: the
            // line cannot be quoted, only what was wrong with it.
            if (f.note == LibcurlNote::unsupported_response_code)
                return fixed("malformed HTTP response: unsupported response code in http response");
            if (f.note == LibcurlNote::unsupported_http_version)
                return fixed("malformed HTTP response: unsupported http version in response");
            if (f.note == LibcurlNote::unsupported_http1_subversion)
                return fixed("malformed HTTP response: unsupported http/1 subversion in response");
            return fixed(f.proxy_leg ? prefix + "malformed HTTP response from the proxy" : "malformed HTTP response");
        case CURLE_NOT_BUILT_IN:
            return fixed(f.proxy_leg ? prefix + "unsupported proxy scheme" : "unsupported protocol");
        case CURLE_COULDNT_CONNECT: {
            if (f.os_error == 0) return ended();
            const bool from_location = f.remote_from_location && !f.proxy_leg;
            return with_name(prefix + "dial tcp ", f.connect_address,
                             ": " + platform::describe_socket_error(platform::SocketCall::connect, f.os_error),
                             from_location);
        }
        case CURLE_OPERATION_TIMEDOUT:
            return fixed(std::string(deadline_cause));
        case CURLE_PEER_FAILED_VERIFICATION:
            cause.text = prefix + verification_cause(f.verify_result, f.host, cause);
            if (f.proxy_leg || !f.remote_from_location) cause.from_location.clear();
            else for (auto& [first, second] : cause.from_location) first += prefix.size(), second += prefix.size();
            return cause;
        case CURLE_SSL_CACERT_BADFILE:
            return fixed(prefix + "x509: failed to load system roots and no roots provided");
        case CURLE_SSL_CONNECT_ERROR:
            if (f.note == LibcurlNote::tls_alert_or_reason) return fixed(prefix + "tls: " + f.tls_reason);
            return ended();
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_FAIL_REWIND:  // the server closed a reused connection after reading the request
        case CURLE_PARTIAL_FILE:
            return ended();
        case CURLE_OUT_OF_MEMORY:  // libcurl 7 for a header line over its limit
            if (f.status_seen) return fixed(header_line_too_long(CURL_MAX_HTTP_HEADER));
            return fixed("runtime: out of memory");
#if LIBCURL_VERSION_NUM >= 0x080600
        case CURLE_TOO_LARGE:  // libcurl 8; also for parts of the request, before any reply
            if (f.note == LibcurlNote::too_many_response_headers) return fixed(header_section_too_large("5000 fields"));
            if (f.status_seen) return fixed(header_line_too_long(CURL_MAX_HTTP_HEADER));
            return fixed("net/http: request headers too large");
#endif
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            if (f.note == LibcurlNote::response_headers_too_large) return fixed(header_section_too_large("307200 bytes"));
            if (f.os_error != 0 && f.os_error != EPIPE)
                return socket_failure(f.code == CURLE_RECV_ERROR ? platform::SocketCall::read
                                                                 : platform::SocketCall::write);
            return ended();
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            if (f.note == LibcurlNote::h2_header_field_too_large) return fixed(header_line_too_long(65536));
            if (f.note == LibcurlNote::h2_too_many_continuations)
                return fixed(header_section_too_large("8 CONTINUATION frames"));
            if (f.note == LibcurlNote::h2_stream_reset)
                return fixed("stream error: stream ID " + std::to_string(f.h2_stream) + "; " +
                             http2_error_name(f.h2_error) + "; received from peer");
            if (f.connection_ended || f.os_error != 0) return ended();
            return fixed("connection error: PROTOCOL_ERROR");
        case CURLE_BAD_CONTENT_ENCODING:  // a transfer coding the client did not ask for (its name not quoted)
            return fixed("net/http: HTTP/1.x transport connection broken: unsupported transfer encoding");
        case CURLE_PROXY:
            return fixed(std::string(proxy_prefix) + "the proxy refused the connection");
        case CURLE_ABORTED_BY_CALLBACK:
            return fixed("net/http: request canceled");
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
            return fixed("net/http: request canceled");
        default:
            return fixed(prefix + "net/http: HTTP client failure " + std::to_string(static_cast<int>(f.code)));
    }
}

}  // namespace tavrolin
