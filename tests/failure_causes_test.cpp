// The cause table: every libcurl result code gives a cause in the client's
// wording, never libcurl's own text nor anything libcurl quoted of a peer.
#include "failure_causes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tavrolin {
namespace {

// libcurl error texts that quote what a peer sent, as libcurl writes them.
const std::vector<std::string> peer_quoting_texts = {
    "Unsolicited Transfer-Encoding (PEER-SECRET) found",
    "HTTP/2 stream 1 was not closed cleanly: PEER-SECRET (err 2)",
    "Unsupported HTTP version (9.PEER-SECRET) in response",
    "TLS connect error: error:0A000086:SSL routines::PEER-SECRET",
    "Could not resolve host: PEER-SECRET",
    "Failed to connect to PEER-SECRET port 443 after 3 ms: Couldn't connect to server",
    "",
};

std::vector<FailureFacts> fact_variants() {
    std::vector<FailureFacts> variants;
    for (bool proxy_leg : {false, true})
        for (long os_error : {0L, static_cast<long>(ECONNRESET), static_cast<long>(EPIPE)})
            for (bool status_seen : {false, true}) {
                FailureFacts facts;
                facts.proxy_leg = proxy_leg;
                facts.os_error = os_error;
                facts.status_seen = status_seen;
                facts.connect_address = "127.0.0.1:443";
                facts.local_address = "127.0.0.1:50000";
                facts.remote_address = "127.0.0.1:443";
                facts.host = "svc.example";
                facts.proxy_host = "proxy.example";
                variants.push_back(facts);
            }
    return variants;
}

TEST(FailureCauses, NoCodeShowsLibcurlTextOrWhatItQuoted) {
    for (int code = 0; code < CURL_LAST; ++code) {
        const std::string libcurl_text = curl_easy_strerror(static_cast<CURLcode>(code));
        for (const std::string& text : peer_quoting_texts)
            for (FailureFacts facts : fact_variants()) {
                facts.code = static_cast<CURLcode>(code);
                read_libcurl_text(text, facts);
                const std::string cause = failure_cause(facts).text;
                SCOPED_TRACE("code " + std::to_string(code) + ", text \"" + text + "\": " + cause);
                EXPECT_FALSE(cause.empty());
                EXPECT_EQ(cause.find("PEER-SECRET"), std::string::npos);
                EXPECT_EQ(cause.find(libcurl_text), std::string::npos);
                if (!text.empty()) {
                    EXPECT_EQ(cause.find(text), std::string::npos);
                }
                // The prefix for the proxy's leg stands once at the start, or not at all.
                EXPECT_EQ(cause.find(proxy_prefix, 1), std::string::npos);
            }
    }
}

struct Row {
    const char* name;
    CURLcode code;
    const char* libcurl_text;
    bool proxy_leg;
    long os_error;
    bool connection_ended;
    const char* cause;
};

TEST(FailureCauses, Table) {
    const Row rows[] = {
        {"closed before a reply", CURLE_GOT_NOTHING, "Empty reply from server", false, 0, false, "EOF"},
        {"a proxy closed while reading CONNECT", CURLE_RECV_ERROR, "Proxy CONNECT aborted", true, 0, false,
         "proxyconnect tcp: EOF"},
        {"a proxy reset while reading CONNECT", CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", true,
         ECONNRESET, false, "proxyconnect tcp: read tcp 127.0.0.1:50000->127.0.0.1:443: read: connection reset by peer"},
        {"a write after the peer left", CURLE_SEND_ERROR, "Send failure: Broken pipe", false, EPIPE, false,
         "write tcp 127.0.0.1:50000->127.0.0.1:443: write: broken pipe"},
        {"the tunnel's TLS ended by the proxy", CURLE_SSL_CONNECT_ERROR,
         "TLS connect error: error:0A000126:SSL routines::unexpected eof while reading", true, 0, false,
         "proxyconnect tcp: EOF"},
        {"a TLS alert", CURLE_SSL_CONNECT_ERROR,
         "TLS connect error: error:0A000410:SSL routines::sslv3 alert handshake failure", false, 0, false,
         "tls: sslv3 alert handshake failure"},
        {"an https:// proxy's TLS alert", CURLE_SSL_CONNECT_ERROR,
         "TLS connect error: error:0A000410:SSL routines::sslv3 alert handshake failure", true, 0, false,
         "proxyconnect tcp: tls: sslv3 alert handshake failure"},
        {"connection refused", CURLE_COULDNT_CONNECT, "Failed to connect", false, ECONNREFUSED, false,
         "dial tcp 127.0.0.1:443: connect: connection refused"},
        {"connection refused by the proxy", CURLE_COULDNT_CONNECT, "Failed to connect", true, ECONNREFUSED, false,
         "proxyconnect tcp: dial tcp 127.0.0.1:443: connect: connection refused"},
        {"a stream reset", CURLE_HTTP2_STREAM, "HTTP/2 stream 3 was not closed cleanly: INTERNAL_ERROR (err 2)", false,
         0, false, "stream error: stream ID 3; INTERNAL_ERROR; received from peer"},
        {"an HTTP/2 connection ended", CURLE_HTTP2, "", false, 0, true, "EOF"},
        {"an HTTP/2 framing failure", CURLE_HTTP2, "", false, 0, false, "connection error: PROTOCOL_ERROR"},
        {"a field nghttp2 refused", CURLE_HTTP2, "nghttp2 COMPRESSION_ERROR", false, 0, false,
         "net/http: server response header line exceeded 65536 bytes; aborted"},
        {"the deadline", CURLE_OPERATION_TIMEDOUT, "Operation timed out", true, 0, false, deadline_cause.data()},
        {"a name not found", CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: svc.example", false, 0, false,
         "dial tcp: lookup svc.example: no such host"},
        {"a transfer coding not asked for", CURLE_BAD_CONTENT_ENCODING, "Unsolicited Transfer-Encoding (x) found",
         false, 0, false, "net/http: HTTP/1.x transport connection broken: unsupported transfer encoding"},
        {"a status line libcurl refused", CURLE_UNSUPPORTED_PROTOCOL, "Unsupported HTTP/1 subversion in response",
         false, 0, false, "malformed HTTP response: unsupported http/1 subversion in response"},
    };
    for (const Row& row : rows) {
        FailureFacts facts = fact_variants()[0];
        facts.code = row.code;
        facts.proxy_leg = row.proxy_leg;
        facts.os_error = row.os_error;
        facts.connection_ended = row.connection_ended;
        read_libcurl_text(row.libcurl_text, facts);
        EXPECT_EQ(failure_cause(facts).text, row.cause) << row.name;
    }
}

// Every OpenSSL result that says no trusted issuer was found gives the one
// cause for it, a self-signed certificate's included.
TEST(FailureCauses, NoTrustedIssuer) {
    for (long verify_result : {2L, 18L, 19L, 20L, 21L}) {
        FailureFacts facts = fact_variants()[0];
        facts.code = CURLE_PEER_FAILED_VERIFICATION;
        facts.verify_result = verify_result;
        EXPECT_EQ(failure_cause(facts).text,
                  "tls: failed to verify certificate: x509: certificate signed by unknown authority")
            << verify_result;
    }
}

TEST(FailureCauses, NamesFromALocationAreMarked) {
    FailureFacts facts;
    facts.host = "Sup3rPass.example";
    facts.connect_address = "127.0.0.1:9";
    facts.remote_from_location = true;
    facts.code = CURLE_COULDNT_RESOLVE_HOST;
    Cause cause = failure_cause(facts);
    ASSERT_EQ(cause.from_location.size(), 1u);
    EXPECT_EQ(cause.text.substr(cause.from_location[0].first,
                                cause.from_location[0].second - cause.from_location[0].first),
              "Sup3rPass.example");
    facts.code = CURLE_COULDNT_CONNECT;
    facts.os_error = ECONNREFUSED;
    cause = failure_cause(facts);
    ASSERT_EQ(cause.from_location.size(), 1u);
    EXPECT_EQ(cause.text.substr(cause.from_location[0].first, 11), "127.0.0.1:9");
    // The proxy's address is the user's own setting, never the service's text.
    facts.proxy_leg = true;
    EXPECT_TRUE(failure_cause(facts).from_location.empty());
}

}  // namespace
}  // namespace tavrolin
