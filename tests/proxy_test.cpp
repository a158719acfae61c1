/*
 * Checks three steps that lead from environment variables to a route: reading the settings,
 * matching a host and port against a NO_PROXY list, and choosing a proxy or a direct connection
 * for a URL. Each step has its own case table, fixture and test body. The steps are not chained
 * here: the choice cases write their settings out by hand, so a failure points at one step. The
 * environment is a map behind a callback, which leaves the variables of the process alone.
 */
#include "proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tavrolin;

namespace {

struct SettingsCase {
    const char* title;
    std::map<std::string, std::string> environment;
    ProxySettings expected;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.title; }

class ReadSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(ReadSettings, UpperCaseFirst) {
    const SettingsCase& c = GetParam();
    // An unset name and a name set to nothing both come back as an empty string, so the reader
    // cannot tell them apart. This is what lets the empty HTTPS_PROXY in the table give way to
    // https_proxy.
    ProxySettings settings = read_proxy_settings([&](const char* name) {
        auto it = c.environment.find(name);
        return it == c.environment.end() ? std::string() : it->second;
    });
    EXPECT_EQ(settings.https_proxy, c.expected.https_proxy);
    EXPECT_EQ(settings.http_proxy, c.expected.http_proxy);
    EXPECT_EQ(settings.no_proxy, c.expected.no_proxy);
    EXPECT_EQ(settings.cgi, c.expected.cgi);
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, ReadSettings,
    testing::Values(
        SettingsCase{"nothing set", {}, {"", "", "", false}},
        SettingsCase{"upper case wins",
                     {{"HTTPS_PROXY", "a"}, {"https_proxy", "b"}, {"HTTP_PROXY", "c"}, {"http_proxy", "d"},
                      {"NO_PROXY", "e"}, {"no_proxy", "f"}},
                     {"a", "c", "e", false}},
        SettingsCase{"lower case when upper is empty",
                     {{"HTTPS_PROXY", ""}, {"https_proxy", "b"}, {"http_proxy", "d"}, {"no_proxy", "f"}},
                     {"b", "d", "f", false}},
        SettingsCase{"request method makes a CGI script", {{"REQUEST_METHOD", "GET"}}, {"", "", "", true}},
        SettingsCase{"empty request method does not", {{"REQUEST_METHOD", ""}}, {"", "", "", false}}));

// The port is text and is given in each case, because a list entry may be tied to one. An IPv6
// host is passed without brackets, although an entry that adds a port to such an address writes
// them.
struct NoProxyCase {
    const char* no_proxy;
    const char* host;
    const char* port;
    bool direct;
};

// These cases carry no title, so a failure is identified by the list, host and port themselves.
void PrintTo(const NoProxyCase& c, std::ostream* os) {
    *os << '"' << c.no_proxy << "\" for " << c.host << ':' << c.port;
}

class NoProxy : public testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxy, Matches) {
    const NoProxyCase& c = GetParam();
    EXPECT_EQ(no_proxy_matches(c.no_proxy, c.host, c.port), c.direct);
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, NoProxy,
    testing::Values(
        NoProxyCase{"", "h.example", "443", false},
        NoProxyCase{"*", "h.example", "443", true},
        NoProxyCase{"a.example, *", "h.example", "443", true},
        NoProxyCase{"h.example", "h.example", "443", true},
        NoProxyCase{"h.example", "api.h.example", "443", true},
        NoProxyCase{"h.example", "xh.example", "443", false},
        NoProxyCase{"h.example", "example", "443", false},
        NoProxyCase{" H.Example ,other", "h.example", "443", true},
        NoProxyCase{"h.example", "H.EXAMPLE", "443", true},
        NoProxyCase{".h.example", "h.example", "443", false},
        NoProxyCase{".h.example", "api.h.example", "443", true},
        NoProxyCase{"*.h.example", "h.example", "443", false},
        NoProxyCase{"*.h.example", "api.h.example", "443", true},
        NoProxyCase{"h.example:8443", "h.example", "443", false},
        NoProxyCase{"h.example:8443", "h.example", "8443", true},
        NoProxyCase{"h.example:443", "h.example", "443", true},
        NoProxyCase{"10.1.2.3", "10.1.2.3", "443", true},
        NoProxyCase{"10.1.2.3", "10.1.2.4", "443", false},
        NoProxyCase{"10.1.2.3:80", "10.1.2.3", "443", false},
        NoProxyCase{"10.0.0.0/8", "10.200.3.4", "443", true},
        NoProxyCase{"10.0.0.0/8", "11.0.0.1", "443", false},
        NoProxyCase{"192.168.1.128/25", "192.168.1.200", "80", true},
        NoProxyCase{"192.168.1.128/25", "192.168.1.100", "80", false},
        NoProxyCase{"2001:db8::/32", "2001:db8:1::5", "443", true},
        NoProxyCase{"2001:db8::/32", "2001:db9::5", "443", false},
        NoProxyCase{"2001:db8::1", "2001:DB8:0::1", "443", true},
        NoProxyCase{"[2001:db8::1]:443", "2001:db8::1", "443", true},
        NoProxyCase{"[2001:db8::1]:443", "2001:db8::1", "8443", false},
        NoProxyCase{"::ffff:10.1.2.3", "10.1.2.3", "443", true},
        NoProxyCase{"10.0.0.0/8", "::ffff:10.1.2.3", "443", true},
        NoProxyCase{"10.0.0.0/8", "h.example", "443", false},
        NoProxyCase{":443", "h.example", "443", false},
        NoProxyCase{",,", "h.example", "443", false}));

// When ok is false the case expects a refusal, and its proxy field is not looked at.
struct ChoiceCase {
    const char* title;
    ProxySettings settings;
    const char* request;
    bool ok;
    const char* proxy;  // written back; "" for a direct connection
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.title; }

class Choose : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choose, PicksProxyOrDirect) {
    const ChoiceCase& c = GetParam();
    url::ParseResult request = url::parse(c.request);
    // A request that does not parse is a mistake in the table, so the test stops before
    // choose_proxy is handed a URL that means nothing.
    ASSERT_TRUE(request.ok) << request.error;
    ProxyChoice choice = choose_proxy(c.settings, request.url);
    EXPECT_EQ(choice.ok, c.ok);
    // After a refusal just the message is compared; the table states no route for such a case.
    if (!c.ok) {
        EXPECT_EQ(choice.error, "refusing to use HTTP_PROXY value in CGI environment");
        return;
    }
    EXPECT_EQ(choice.direct, std::string(c.proxy).empty());
    if (!choice.direct) {
        EXPECT_EQ(url::to_string(choice.proxy), c.proxy);
    }
}

// The values stand in the order https_proxy, http_proxy, no_proxy, cgi. The two proxies differ so
// that a case shows which of them was picked.
const ProxySettings both{"http://tls-proxy:3128", "http://plain-proxy:8080", "", false};

INSTANTIATE_TEST_SUITE_P(
    Proxy, Choose,
    testing::Values(
        ChoiceCase{"none set", {}, "https://h.example/api", true, ""},
        ChoiceCase{"https uses HTTPS_PROXY", both, "https://h.example/api", true, "http://tls-proxy:3128"},
        ChoiceCase{"http uses HTTP_PROXY", both, "http://h.example/api", true, "http://plain-proxy:8080"},
        ChoiceCase{"no https proxy for https", {"", "http://plain-proxy:8080", "", false}, "https://h.example/",
                   true, ""},
        ChoiceCase{"value without scheme read as http", {"proxy.example:3128", "", "", false},
                   "https://h.example/", true, "http://proxy.example:3128"},
        ChoiceCase{"user information kept", {"user:pw@proxy.example:3128", "", "", false}, "https://h.example/",
                   true, "http://user:pw@proxy.example:3128"},
        ChoiceCase{"https proxy scheme kept", {"https://proxy.example", "", "", false}, "https://h.example/",
                   true, "https://proxy.example"},
        ChoiceCase{"socks5 proxy scheme kept", {"socks5://proxy.example:1080", "", "", false},
                   "https://h.example/", true, "socks5://proxy.example:1080"},
        ChoiceCase{"unreadable value ignored", {"a b:3128", "", "", false}, "https://h.example/", true, ""},
        ChoiceCase{"localhost direct", both, "https://localhost:8443/", true, ""},
        ChoiceCase{"loopback v4 direct", both, "http://127.3.4.5:8080/", true, ""},
        ChoiceCase{"loopback v6 direct", both, "https://[::1]:8443/", true, ""},
        ChoiceCase{"no_proxy by name", {"http://p:1", "", "h.example", false}, "https://api.h.example/", true, ""},
        ChoiceCase{"no_proxy port from the scheme", {"http://p:1", "", "h.example:443", false},
                   "https://h.example/", true, ""},
        ChoiceCase{"no_proxy other port", {"http://p:1", "", "h.example:443", false}, "https://h.example:8443/",
                   true, "http://p:1"},
        ChoiceCase{"CGI refuses the http proxy", {"", "http://plain-proxy:8080", "", true}, "http://h.example/",
                   false, ""},
        ChoiceCase{"CGI lets loopback go direct", {"", "http://plain-proxy:8080", "", true},
                   "http://127.0.0.1:8080/", true, ""},
        ChoiceCase{"CGI lets localhost go direct", {"", "http://plain-proxy:8080", "", true},
                   "http://localhost:8080/", true, ""},
        ChoiceCase{"CGI lets a NO_PROXY host go direct", {"", "http://plain-proxy:8080", "h.example", true},
                   "http://api.h.example/", true, ""},
        ChoiceCase{"CGI refuses a host NO_PROXY does not list", {"", "http://plain-proxy:8080", "h.example", true},
                   "http://other.example/", false, ""},
        ChoiceCase{"CGI keeps the https proxy", {"http://tls-proxy:3128", "http://plain-proxy:8080", "", true},
                   "https://h.example/", true, "http://tls-proxy:3128"},
        ChoiceCase{"CGI without http proxy is direct", {"", "", "", true}, "http://h.example/", true, ""},
        ChoiceCase{"other schemes direct", both, "ftp://h.example/", true, ""}));

}  // namespace
