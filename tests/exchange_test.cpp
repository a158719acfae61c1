// The pure parts of an exchange: body limit and gzip decoding, the trim, the
// status line, the request's header lines and the redirect host rule.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "http_body.h"
#include "http_fields.h"

using namespace tavrolin;

namespace {

std::string gzip(const std::string& text) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Feeds data in chunks of the given size; returns what take said last.
bool feed(BodyReader& reader, const std::string& data, size_t chunk) {
    for (size_t at = 0; at < data.size(); at += chunk) {
        if (!reader.take(std::string_view(data).substr(at, chunk))) return false;
    }
    return true;
}

}  // namespace

TEST(BodyReader, KeepsBodiesUpToTheLimit) {
    struct Case {
        const char* name;
        bool gzip;
        std::string sent;
        size_t limit;
        bool wants_more;
        std::string kept;
    };
    const std::string long_text(100000, 'x');
    const std::string first = gzip("first ");
    const std::vector<Case> cases = {
        {"plain, shorter than the limit", false, "hello", 10, true, "hello"},
        {"plain, exactly the limit", false, "0123456789", 10, true, "0123456789"},
        {"plain, beyond the limit", false, "0123456789abc", 10, false, "0123456789"},
        {"gzip, limit counts decoded bytes", true, gzip(long_text), 65536, false, long_text.substr(0, 65536)},
        {"gzip, exactly the limit with the trailer after it", true, gzip("0123456789"), 10, true, "0123456789"},
        {"gzip, two members read as one body", true, gzip("one ") + gzip("two"), 100, true, "one two"},
        {"gzip, damage after a member keeps that member", true, first + "garbage!", 100, false, "first "},
        {"gzip, not gzip at all", true, "plain text", 100, false, ""},
        {"gzip, cut before the trailer keeps the text", true, gzip("whole").substr(0, gzip("whole").size() - 8), 100,
         true, "whole"},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{1} << 20}) {
            BodyReader reader(c.gzip, c.limit);
            EXPECT_EQ(feed(reader, c.sent, chunk), c.wants_more) << c.name << ", chunk " << chunk;
            EXPECT_EQ(reader.text(), c.kept) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\xC2\x85\xC2\xA0x\xE1\x9A\x80\xE2\x80\x80", "x"},                              // U+0085 U+00A0, U+1680 U+2000
        {"\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", "x"},  // U+200A 2028 2029 202F 205F 3000
        {" a b ", "a b"},
        {"\xEF\xBB\xBF{} ", "\xEF\xBB\xBF{}"},              // a byte-order mark stays
        {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},                 // U+200B is not white space
        {"\x85x\xA0", "\x85x\xA0"},                         // lone continuation bytes stay
        {"x\xC3 ", "x\xC3"},                                // a cut character stays
        {"x\xE2\x80\x80\x80", "x\xE2\x80\x80\x80"},         // no well-formed ending
        {"\xF0\xE2\x80\x80x", "\xF0\xE2\x80\x80x"},         // trim stops at the stray byte
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(StatusLine, ReadsTheTextAfterTheVersion) {
    struct Case {
        const char* line;
        bool ok;
        const char* text_or_error;
        int code;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK", true, "200 OK", 200},
        {"HTTP/1.1 401 Nicht erlaubt", true, "401 Nicht erlaubt", 401},
        {"HTTP/1.0 200", true, "200", 200},
        {"HTTP/1.1   204  No  Content ", true, "204  No  Content ", 204},
        {"HTTP/1.1 600 Weird", true, "600 Weird", 600},
        {"HTTP/1.1 200OK", false, "malformed HTTP status code \"200OK\"", 0},
        {"HTTP/1.1 20 OK", false, "malformed HTTP status code \"20\"", 0},
        {"HTTP/1.1 2x0 OK", false, "malformed HTTP status code \"2x0\"", 0},
        {"HTTP/1.1 -20 OK", false, "malformed HTTP status code \"-20\"", 0},
        {"hello", false, "malformed HTTP response \"hello\"", 0},
        {"hello world", false, "malformed HTTP status code \"world\"", 0},
        {"HTTX/1.1 200 OK", false, "malformed HTTP version \"HTTX/1.1\"", 0},
    };
    for (const Case& c : cases) {
        http::StatusLine status = http::parse_status_line(c.line);
        EXPECT_EQ(status.ok, c.ok) << c.line;
        EXPECT_EQ(c.ok ? status.text : status.error, c.text_or_error) << c.line;
        if (c.ok) {
            EXPECT_EQ(status.code, c.code) << c.line;
        }
    }
}

TEST(StatusLine, Http2TextComesFromTheTable) {
    EXPECT_EQ(http::http2_status_text(200), "200 OK");
    EXPECT_EQ(http::http2_status_text(418), "418 I'm a teapot");
    EXPECT_EQ(http::http2_status_text(511), "511 Network Authentication Required");
    EXPECT_EQ(http::http2_status_text(299), "299 ");
    EXPECT_EQ(http::http2_status_text(306), "306 ");
}

TEST(RequestFields, ComeInTheirOrderWithTrimmedValues) {
    http::RequestFields request;
    request.host = "xn--bcher-kva.test:8080";
    request.user_agent = "agent/1";
    request.body_length = 36;
    request.api_key = " \tkey ";
    request.has_user = true;
    request.username = "Aladdin";
    request.password = "open sesame";
    request.referer = "http://xn--bcher-kva.test:8080/api";
    const std::vector<http::Field> expected = {
        {"Host", "xn--bcher-kva.test:8080"},
        {"User-Agent", "agent/1"},
        {"Content-Length", "36"},
        {"Apikey", "key"},
        {"Authorization", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"Content-Type", "application/json"},
        {"Referer", "http://xn--bcher-kva.test:8080/api"},
        {"X-Api-Key", "key"},
        {"Accept-Encoding", "gzip"},
    };
    EXPECT_EQ(http::request_fields(request), expected);

    // After a 302 to another host: no body fields, no API key.
    request.with_body = false;
    request.content_type = false;
    request.send_api_key = false;
    request.has_user = false;
    const std::vector<http::Field> redirected = {
        {"Host", "xn--bcher-kva.test:8080"},
        {"User-Agent", "agent/1"},
        {"Referer", "http://xn--bcher-kva.test:8080/api"},
        {"Accept-Encoding", "gzip"},
    };
    EXPECT_EQ(http::request_fields(request), redirected);
}

TEST(RequestFields, ValuesWithControlCharactersAreInvalid) {
    EXPECT_TRUE(http::valid_field_value("a\tb c~\x80\xFF"));
    for (const char* bad : {"a\nb", "a\rb", "\x01", "del\x7F"}) EXPECT_FALSE(http::valid_field_value(bad)) << bad;
    EXPECT_FALSE(http::valid_field_value(std::string_view("nul\0", 4)));
}

TEST(RequestFields, Base64OfEveryTailLength) {
    EXPECT_EQ(http::base64(""), "");
    EXPECT_EQ(http::base64("f"), "Zg==");
    EXPECT_EQ(http::base64("fo"), "Zm8=");
    EXPECT_EQ(http::base64("foo"), "Zm9v");
    EXPECT_EQ(http::base64("\xFF\xFE\xFD\xFC"), "//79/A==");
    EXPECT_EQ(http::basic_credentials("user", ""), "dXNlcjo=");
}

TEST(Redirects, ApiKeyFollowsOnlyToTheSameHostOrBelow) {
    struct Case {
        const char* sub;
        const char* parent;
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"kassa.test", "kassa.test", true},
        {"api.kassa.test", "kassa.test", true},
        {"evilkassa.test", "kassa.test", false},
        {"kassa.test", "api.kassa.test", false},
        {"127.0.0.1", "localhost", false},
        {"::1", "1", false},
        {"fe80::1%.kassa.test", "kassa.test", false},
    };
    for (const Case& c : cases) EXPECT_EQ(http::is_domain_or_subdomain(c.sub, c.parent), c.keeps) << c.sub;
    for (int code : {301, 302, 303, 307, 308}) EXPECT_TRUE(http::is_redirect(code)) << code;
    for (int code : {300, 304, 305, 306, 200}) EXPECT_FALSE(http::is_redirect(code)) << code;
}
