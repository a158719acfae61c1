#include "url.h"
#include "quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrolin;

namespace {

struct FailureCase {
    const char* text;
    const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << quote(c.text); }

class ParseFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailures, GiveTheExactReason) {
    url::ParseResult result = url::parse(GetParam().text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Url, ParseFailures,
    testing::Values(
        FailureCase{"://x", R"(parse "://x": missing protocol scheme)"},
        FailureCase{":", R"(parse ":": missing protocol scheme)"},
        FailureCase{"127.0.0.1:8080", R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)"},
        FailureCase{"127.0.0.1:8080/x", R"(parse "127.0.0.1:8080/x": first path segment in URL cannot contain colon)"},
        FailureCase{"http://h:abc/", R"(parse "http://h:abc/": invalid port ":abc" after host)"},
        FailureCase{"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
        FailureCase{"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
        FailureCase{"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
        FailureCase{"http://a{b}/", R"(parse "http://a{b}/": invalid character "{" in host name)"},
        FailureCase{"http://h/%zz", R"(parse "http://h/%zz": invalid URL escape "%zz")"},
        FailureCase{"http://h/a%4", R"(parse "http://h/a%4": invalid URL escape "%4")"},
        FailureCase{"http://h%41/", R"(parse "http://h%41/": invalid URL escape "%41")"},
        FailureCase{"http://h\x01/", R"(parse "http://h\x01/": net/url: invalid control character in URL)"},
        FailureCase{"http://h/a\x7f", R"(parse "http://h/a\x7f": net/url: invalid control character in URL)"},
        FailureCase{"https://h/\tx", R"(parse "https://h/\tx": net/url: invalid control character in URL)"},
        FailureCase{"http://u p@h/", R"(parse "http://u p@h/": net/url: invalid userinfo)"},
        FailureCase{"http://u:%zz@h/", R"(parse "http://u:***@h/": invalid URL escape "***")"},
        // The fragment is cut off before the rest is read, so the failure names
        // the text without it; a bad fragment names the whole text.
        FailureCase{"http://a b/#f", R"(parse "http://a b/": invalid character " " in host name)"},
        FailureCase{"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"}));

// A password is hidden in the failure however the address fails to parse.
INSTANTIATE_TEST_SUITE_P(
    Password, ParseFailures,
    testing::Values(
        FailureCase{"https://u:50%S3CRET@127.0.0.1:1/api",
                    R"(parse "https://u:***@127.0.0.1:1/api": invalid URL escape "***")"},
        FailureCase{"http://u:S3CRET%zz@h/", R"(parse "http://u:***@h/": invalid URL escape "***")"},
        FailureCase{"http://u:S3CRET@127.0.0.1:52141x/",
                    R"(parse "http://u:***@127.0.0.1:52141x/": invalid port ":52141x" after host)"},
        FailureCase{"http://u:S3CRET@bad host:1/", R"(parse "http://u:***@bad host:1/": invalid character " " in host name)"},
        FailureCase{"http://u:S3CRET@h/a\x01", R"(parse "http://u:***@h/a\x01": net/url: invalid control character in URL)"},
        FailureCase{"http://u:S3\x01CRET@h/", R"(parse "http://u:***@h/": net/url: invalid control character in URL)"},
        FailureCase{"http://u:S3 CRET@h/", R"(parse "http://u:***@h/": net/url: invalid userinfo)"},
        FailureCase{"http://u:S3\"CRET@a b/#f", R"(parse "http://u:***@a b/": invalid character " " in host name)"},
        FailureCase{"127.0.0.1:S3CRET@h/", R"(parse "127.0.0.1:***@h/": first path segment in URL cannot contain colon)"},
        // A "/" typed in the password: the host ends early and its "port" is the password's start.
        FailureCase{"http://u:S3/CRET@h/", R"(parse "http://u:***@h/": invalid port ":***" after host)"},
        // A '?' or '#' typed in the password; the fragment is cut off before
        // the parse, inside the password.
        FailureCase{"http://u:S3?CRET@h/", R"(parse "http://u:***@h/": invalid port ":***" after host)"},
        FailureCase{"http://u:S3#CRET@h/", R"(parse "http://u:***": invalid port ":***" after host)"}));

struct ParsedCase {
    const char* text;
    const char* scheme;
    const char* opaque;
    const char* host;
    const char* path;
    const char* raw_query;
    const char* fragment;
    const char* target;  // request target
    const char* written;  // written back
};

void PrintTo(const ParsedCase& c, std::ostream* os) { *os << quote(c.text); }

class ParseSuccesses : public testing::TestWithParam<ParsedCase> {};

TEST_P(ParseSuccesses, ReadTheParts) {
    const ParsedCase& c = GetParam();
    url::ParseResult result = url::parse(c.text);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.url.scheme, c.scheme);
    EXPECT_EQ(result.url.opaque, c.opaque);
    EXPECT_EQ(result.url.host, c.host);
    EXPECT_EQ(result.url.path, c.path);
    EXPECT_EQ(result.url.raw_query, c.raw_query);
    EXPECT_EQ(result.url.fragment, c.fragment);
    EXPECT_EQ(url::request_target(result.url), c.target);
    EXPECT_EQ(url::to_string(result.url), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Url, ParseSuccesses,
    testing::Values(
        ParsedCase{"kkm.example", "", "", "", "kkm.example", "", "", "kkm.example", "kkm.example"},
        ParsedCase{"localhost:8080", "localhost", "8080", "", "", "", "", "8080", "localhost:8080"},
        ParsedCase{"localhost:8080/api", "localhost", "8080/api", "", "", "", "", "8080/api", "localhost:8080/api"},
        ParsedCase{"HTTPS://H.example/api", "https", "", "H.example", "/api", "", "", "/api", "https://H.example/api"},
        ParsedCase{"https://h.example/", "https", "", "h.example", "/", "", "", "/", "https://h.example/"},
        ParsedCase{"https://h.example", "https", "", "h.example", "", "", "", "/", "https://h.example"},
        ParsedCase{"https://h.example//api/Authorize", "https", "", "h.example", "//api/Authorize", "", "",
                   "//api/Authorize", "https://h.example//api/Authorize"},
        ParsedCase{"http://h/a/./b/../c", "http", "", "h", "/a/./b/../c", "", "", "/a/./b/../c", "http://h/a/./b/../c"},
        ParsedCase{"http://h/a%2Fb?x=1&y=%20", "http", "", "h", "/a/b", "x=1&y=%20", "", "/a%2Fb?x=1&y=%20",
                   "http://h/a%2Fb?x=1&y=%20"},
        ParsedCase{"http://h/a b", "http", "", "h", "/a b", "", "", "/a%20b", "http://h/a%20b"},
        ParsedCase{"http://h/p?", "http", "", "h", "/p", "", "", "/p?", "http://h/p?"},
        ParsedCase{"http://h/p?a?b", "http", "", "h", "/p", "a?b", "", "/p?a?b", "http://h/p?a?b"},
        ParsedCase{"http://h/p#frag%20x", "http", "", "h", "/p", "", "frag x", "/p", "http://h/p#frag%20x"},
        ParsedCase{"http://h/p#", "http", "", "h", "/p", "", "", "/p", "http://h/p"},
        ParsedCase{"http://[::1]:8080/x", "http", "", "[::1]:8080", "/x", "", "", "/x", "http://[::1]:8080/x"},
        ParsedCase{"http://[fe80::1%25en0]/", "http", "", "[fe80::1%en0]", "/", "", "", "/", "http://[fe80::1%25en0]/"},
        ParsedCase{"http://h:/", "http", "", "h:", "/", "", "", "/", "http://h:/"},
        ParsedCase{"http://пример.kz/путь", "http", "", "пример.kz", "/путь", "", "", "/%D0%BF%D1%83%D1%82%D1%8C",
                   "http://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.kz/%D0%BF%D1%83%D1%82%D1%8C"},
        ParsedCase{"http:/x", "http", "", "", "/x", "", "", "/x", "http:/x"},
        ParsedCase{"mailto:a@b", "mailto", "a@b", "", "", "", "", "a@b", "mailto:a@b"},
        ParsedCase{"//h/p", "", "", "h", "/p", "", "", "/p", "//h/p"},
        ParsedCase{"", "", "", "", "", "", "", "/", ""}));

struct UserCase {
    const char* text;
    const char* username;
    const char* password;  // nullptr when none
    const char* redacted;
    const char* without_user;
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << quote(c.text); }

class UserInformation : public testing::TestWithParam<UserCase> {};

TEST_P(UserInformation, IsDecodedAndHidden) {
    const UserCase& c = GetParam();
    url::ParseResult result = url::parse(c.text);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.url.has_user);
    EXPECT_EQ(result.url.username, c.username);
    EXPECT_EQ(result.url.has_password, c.password != nullptr);
    if (c.password) {
        EXPECT_EQ(result.url.password, c.password);
    }
    EXPECT_EQ(url::redacted(result.url), c.redacted);
    EXPECT_EQ(url::without_user(result.url), c.without_user);
}

INSTANTIATE_TEST_SUITE_P(
    Url, UserInformation,
    testing::Values(
        UserCase{"https://user:secret@h.example/api", "user", "secret", "https://user:***@h.example/api",
                 "https://h.example/api"},
        UserCase{"http://user@h/", "user", nullptr, "http://user@h/", "http://h/"},
        UserCase{"http://u:@h/", "u", "", "http://u:***@h/", "http://h/"},
        UserCase{"http://a%40b:p%3Aq@h/", "a@b", "p:q", "http://a@b:***@h/", "http://h/"},
        UserCase{"http://u:p@ss@h/", "u", "p@ss", "http://u:***@h/", "http://h/"}));

struct DisplayCase {
    const char* typed;
    const char* shown;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << quote(c.typed); }

class DisplayAddress : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayAddress, HidesOnlyThePassword) {
    EXPECT_EQ(url::display_address(GetParam().typed), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Url, DisplayAddress,
    testing::Values(
        DisplayCase{"https://user:secret@h.example", "https://user:***@h.example"},
        DisplayCase{"HTTPS://us%41r:p%40ss@H.example//api/?q#f", "HTTPS://us%41r:***@H.example//api/?q#f"},
        DisplayCase{"https://a:b:c@x@h/p:q@r", "https://a:***@h/p:q@r"},
        DisplayCase{"https://user@h.example/", "https://user@h.example/"},
        DisplayCase{"https://h.example/a:b@c", "https://h.example/a:b@c"},
        DisplayCase{"//u:p@h/", "//u:***@h/"},
        DisplayCase{"", ""},
        DisplayCase{"http://u:p@a b/", "http://u:***@a b/"},  // unreadable: the password found all the same
        DisplayCase{"kkm.example:8080", "kkm.example:8080"},
        DisplayCase{"https://u:50%S3CRET@127.0.0.1:1", "https://u:***@127.0.0.1:1"},
        DisplayCase{"http://u:S3CRET@127.0.0.1:52141x/", "http://u:***@127.0.0.1:52141x/"},
        DisplayCase{"u:S3CRET@127.0.0.1:1", "u:***@127.0.0.1:1"},  // no scheme: u is the user
        DisplayCase{"http:u:S3CRET@h/x", "http:***@h/x"},  // without "//" all before the colon may be the user
        DisplayCase{"http://u:S3\tCRET@h/", "http://u:***@h/"},
        DisplayCase{"https://h/?q=a:b@c", "https://h/?q=a:b@c"},
        DisplayCase{"https://h?q=a:b@c", "https://h?q=a:b@c"},
        DisplayCase{"https://h#a:b@c", "https://h#a:b@c"},
        DisplayCase{"https://u@h:1@x/", "https://u@h:***@x/"},
        // Mistyped: no host where "//" should have brought one.
        DisplayCase{"htps//u:S3CRET@h/", "htps//u:***@h/"},
        DisplayCase{"https:/u:S3CRET@h/", "https:/u:***@h/"},
        DisplayCase{"https:///u:S3CRET@h/a:b@c", "https:///u:***@h/a:b@c"},
        DisplayCase{"h/a/u:S3CRET@h?q=a:b@c", "h/a/u:***@h?q=a:b@c"},
        DisplayCase{"htps//h/a", "htps//h/a"},
        // A "/" typed in the password.
        DisplayCase{"https://u:S3/CRET@h/", "https://u:***@h/"},
        DisplayCase{"https://h:8080/a@b", "https://h:8080/a@b"},
        DisplayCase{"https://h:/a@b", "https://h:/a@b"},
        // A "?" or "#" typed in the password.
        DisplayCase{"https://u:Pa?ss77@127.0.0.1:1", "https://u:***@127.0.0.1:1"},
        DisplayCase{"https://u:P?a#s/s@h/x", "https://u:***@h/x"},
        DisplayCase{"u:Pa#ss77@127.0.0.1:1", "u:***@127.0.0.1:1"},
        DisplayCase{"https://u:?@h", "https://u:***@h"},
        DisplayCase{"https://h:8080?q=a@b", "https://h:8080?q=a@b"},
        DisplayCase{"https://[::1]:1?q=a@b", "https://[::1]:1?q=a@b"}));

TEST(Url, RedactedHidesAPasswordTheParserReadAsOpaqueText) {
    url::ParseResult result = url::parse("u:S3CRET@127.0.0.1:1/api/Authorize");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.url.scheme, "u");
    EXPECT_EQ(url::redacted(result.url), "u:***@127.0.0.1:1/api/Authorize");
}

TEST(Url, PasswordSpellings) {
    const struct {
        const char* address;
        std::vector<std::string> spellings;
    } cases[] = {
        {"https://u:S3CRET@h", {"S3CRET"}},
        {"https://u:50%25S3%zz%4@h/", {"50%25S3%zz%4", "50%S3%zz%4"}},
        {"u:50%S3CRET@127.0.0.1:1", {"50%S3CRET"}},
        {"https://u:Pa?ss%2577@h", {"Pa?ss%2577", "Pa?ss%77"}},
        {"https://u@h", {}},
        {"https://u:@h", {}},
        {"https://h/a:b@c", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(url::password_spellings(c.address), c.spellings);
    }
}

struct HostCase {
    const char* text;
    const char* hostname;
    const char* port;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << quote(c.text); }

class HostAndPort : public testing::TestWithParam<HostCase> {};

TEST_P(HostAndPort, Split) {
    url::ParseResult result = url::parse(GetParam().text);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(url::hostname(result.url), GetParam().hostname);
    EXPECT_EQ(url::port(result.url), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Url, HostAndPort,
                         testing::Values(HostCase{"http://h.example/", "h.example", ""},
                                         HostCase{"http://h.example:8080/", "h.example", "8080"},
                                         HostCase{"http://[::1]:443/", "::1", "443"},
                                         HostCase{"http://[::1]/", "::1", ""},
                                         HostCase{"http://h:/", "h", ""},
                                         HostCase{"http://пример.kz:81/", "пример.kz", "81"}));

struct ResolveCase {
    const char* base;
    const char* reference;
    const char* resolved;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << quote(c.base) << " + " << quote(c.reference); }

class Resolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, FollowsReference) {
    url::ParseResult base = url::parse(GetParam().base);
    ASSERT_TRUE(base.ok) << base.error;
    url::ParseResult result = url::resolve(base.url, GetParam().reference);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(url::to_string(result.url), GetParam().resolved);
}

constexpr const char* rfc_base = "http://a/b/c/d;p?q";

INSTANTIATE_TEST_SUITE_P(
    Url, Resolve,
    testing::Values(
        // RFC 3986 section 5.4.1, normal examples.
        ResolveCase{rfc_base, "g:h", "g:h"}, ResolveCase{rfc_base, "g", "http://a/b/c/g"},
        ResolveCase{rfc_base, "./g", "http://a/b/c/g"}, ResolveCase{rfc_base, "g/", "http://a/b/c/g/"},
        ResolveCase{rfc_base, "/g", "http://a/g"}, ResolveCase{rfc_base, "//g", "http://g"},
        ResolveCase{rfc_base, "?y", "http://a/b/c/d;p?y"}, ResolveCase{rfc_base, "g?y", "http://a/b/c/g?y"},
        ResolveCase{rfc_base, "#s", "http://a/b/c/d;p?q#s"}, ResolveCase{rfc_base, "g#s", "http://a/b/c/g#s"},
        ResolveCase{rfc_base, "g?y#s", "http://a/b/c/g?y#s"}, ResolveCase{rfc_base, ";x", "http://a/b/c/;x"},
        ResolveCase{rfc_base, "g;x", "http://a/b/c/g;x"}, ResolveCase{rfc_base, "g;x?y#s", "http://a/b/c/g;x?y#s"},
        ResolveCase{rfc_base, "", "http://a/b/c/d;p?q"}, ResolveCase{rfc_base, ".", "http://a/b/c/"},
        ResolveCase{rfc_base, "./", "http://a/b/c/"}, ResolveCase{rfc_base, "..", "http://a/b/"},
        ResolveCase{rfc_base, "../", "http://a/b/"}, ResolveCase{rfc_base, "../g", "http://a/b/g"},
        ResolveCase{rfc_base, "../..", "http://a/"}, ResolveCase{rfc_base, "../../", "http://a/"},
        ResolveCase{rfc_base, "../../g", "http://a/g"},
        // Abnormal examples: no climbing above the root, dots inside names kept.
        ResolveCase{rfc_base, "../../../g", "http://a/g"}, ResolveCase{rfc_base, "/./g", "http://a/g"},
        ResolveCase{rfc_base, "/../g", "http://a/g"}, ResolveCase{rfc_base, "g.", "http://a/b/c/g."},
        ResolveCase{rfc_base, "..g", "http://a/b/c/..g"}, ResolveCase{rfc_base, "g;x=1/../y", "http://a/b/c/y"},
        ResolveCase{rfc_base, "g?y/./x", "http://a/b/c/g?y/./x"},
        // Redirect targets as services send them.
        ResolveCase{"https://h.example/api/Authorize", "https://x.example/y", "https://x.example/y"},
        ResolveCase{"https://h.example/api/Authorize", "//other.example/x", "https://other.example/x"},
        ResolveCase{"https://h.example/api/Authorize", "#g", "https://h.example/api/Authorize#g"},
        ResolveCase{"https://u:p@h.example/api/Authorize", "next", "https://u:p@h.example/api/next"},
        ResolveCase{"https://h.example/api/Authorize?a=1", "", "https://h.example/api/Authorize?a=1"},
        ResolveCase{"http://h:8080/a/b", "/c%2Fd?e", "http://h:8080/c%2Fd?e"},
        // A base address with a trailing slash: the empty segment is a segment.
        ResolveCase{"https://h.example//api/Authorize", "State", "https://h.example//api/State"},
        ResolveCase{"https://h.example//api/Authorize", "../Cashbox/State", "https://h.example//Cashbox/State"},
        ResolveCase{"https://h.example//api/Authorize", "/x", "https://h.example/x"}));

TEST(Resolve, UnreadableReferenceGivesTheParserMessage) {
    url::ParseResult base = url::parse("https://h.example/api");
    ASSERT_TRUE(base.ok);
    url::ParseResult result = url::resolve(base.url, "http://a b/");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, R"(parse "http://a b/": invalid character " " in host name)");
}

struct QuoteCase {
    const char* title;
    std::string text;
    std::string quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.title; }

class Quote : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, EscapesWhatCannotBeSeen) { EXPECT_EQ(quote(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Url, Quote,
    testing::Values(
        QuoteCase{"plain", "https://h/a b", R"("https://h/a b")"},
        QuoteCase{"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        QuoteCase{"named controls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        QuoteCase{"other controls", std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        QuoteCase{"Cyrillic as itself", "Служба", "\"Служба\""},
        QuoteCase{"C1 control", "\xC2\x85", R"("\u0085")"},
        QuoteCase{"no-break space", "\xC2\xA0", R"("\u00a0")"},
        QuoteCase{"soft hyphen", "\xC2\xAD", R"("\u00ad")"},
        QuoteCase{"line separator", "\xE2\x80\xA8", R"("\u2028")"},
        QuoteCase{"byte-order mark", "\xEF\xBB\xBF", R"("\ufeff")"},
        QuoteCase{"combining mark as itself", "e\xCC\x81", "\"e\xCC\x81\""},
        QuoteCase{"replacement character as itself", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        QuoteCase{"unassigned", "\xCD\xB8", R"("\u0378")"},
        QuoteCase{"private use", "\xEE\x80\x80", R"("\ue000")"},
        QuoteCase{"emoji as itself", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        QuoteCase{"tag character", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
        QuoteCase{"invalid bytes", "a\xFF\xC3(", R"("a\xff\xc3(")"},
        QuoteCase{"encoded surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
        QuoteCase{"overlong slash", "\xC0\xAF", R"("\xc0\xaf")"},
        QuoteCase{"cut sequence", "\xE2\x80", R"("\xe2\x80")"}));

}  // namespace
