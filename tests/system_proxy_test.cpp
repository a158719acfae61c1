#include "system_proxy.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrolin;

namespace {

const std::string service = "https://kkm.webkassa.kz";
const std::string lookup_failure =
    "связи нет: Post \"https://kkm.webkassa.kz/api/Authorize\": dial tcp: lookup kkm.webkassa.kz: no such host";

platform::SystemProxy static_proxy(std::string proxy, std::string bypass = "") {
    return {std::move(proxy), std::move(bypass), ""};
}

std::string line_for(const platform::SystemProxy& system, std::string_view url = service,
                     std::string_view reply = lookup_failure, const ProxySettings& environment = {}) {
    return system_proxy_line(system, environment, url, reply);
}

}  // namespace

TEST(SystemProxyLine, NamesAStaticProxyWithTheCommandsThatUseIt) {
    EXPECT_EQ(line_for(static_proxy("10.0.0.5:3128")),
              "  прокси в настройках Windows: 10.0.0.5:3128 (программа сама его не берёт); чтобы пойти через него, "
              "перед запуском: set \"HTTPS_PROXY=http://10.0.0.5:3128\" (cmd) или "
              "$env:HTTPS_PROXY='http://10.0.0.5:3128' (PowerShell)");
}

TEST(SystemProxyLine, NamesAScriptAsSuch) {
    EXPECT_EQ(line_for({"", "", "http://wpad.shop.local/proxy.pac"}),
              "  в настройках Windows задан сценарий автоматической настройки прокси: "
              "http://wpad.shop.local/proxy.pac (программа сама его не берёт); адрес прокси из него (или от "
              "администратора сети) задайте перед запуском: set \"HTTPS_PROXY=http://адрес:порт\" (cmd) или "
              "$env:HTTPS_PROXY='http://адрес:порт' (PowerShell)");
}

TEST(SystemProxyLine, OnlyAfterFailuresToReachTheHost) {
    const std::string post = "связи нет: Post \"https://kkm.webkassa.kz/api/Authorize\": ";
    struct Case {
        std::string reply;
        bool named;
    };
    const Case cases[] = {
        {lookup_failure, true},
        {post + "dial tcp 10.1.2.3:443: connectex: No connection could be made", true},
        {post + "context deadline exceeded (Client.Timeout exceeded while awaiting headers)", true},
        {post + "net/http: TLS handshake timeout", true},
        {post + "EOF", true},
        {post + "read tcp 10.0.0.2:50000->10.1.2.3:443: wsarecv: An existing connection was forcibly closed", true},
        // The service or something in the way answered, or the address itself is wrong.
        {post + "x509: certificate signed by unknown authority", false},
        {post + "stopped after 10 redirects", false},
        {post + "malformed HTTP response \"hello\"", false},
        {"связи нет: Post \"kkm.webkassa.kz/api/Authorize\": unsupported protocol scheme \"\"", false},
        {"не удалось собрать запрос: parse \"https://a b\": invalid character \" \" in host name", false},
        // A quoted URL that holds what looks like a cause ends where its quoting ends.
        {"связи нет: Post \"https://h.example/\\\": dial tcp\": stopped after 10 redirects", false},
        {"связи нет: Post \"https://h.example/\\\": x\": dial tcp: lookup h.example: no such host", true},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!line_for(static_proxy("proxy:8080"), service, c.reply).empty(), c.named) << c.reply;
    }
}

TEST(SystemProxyLine, NothingWhenAProxyVariableIsSet) {
    for (int which = 0; which < 2; ++which) {
        ProxySettings environment;
        (which == 0 ? environment.https_proxy : environment.http_proxy) = "http://other:3128";
        EXPECT_EQ(line_for({"proxy:8080", "", "http://wpad/proxy.pac"}, service, lookup_failure, environment), "")
            << which;
    }
    ProxySettings only_no_proxy;
    only_no_proxy.no_proxy = "example.kz";
    EXPECT_NE(line_for(static_proxy("proxy:8080"), service, lookup_failure, only_no_proxy), "");
}

TEST(SystemProxyLine, NothingWhenTheSystemNamesNone) {
    EXPECT_EQ(line_for({}), "");
    EXPECT_EQ(line_for(static_proxy("socks=10.0.0.5:1080")), "");
}

TEST(SystemProxyLine, TheProxyForTheScheme) {
    const platform::SystemProxy separate = static_proxy("http=h.proxy:80;https=s.proxy:443;ftp=f.proxy:21");
    EXPECT_NE(line_for(separate).find("set \"HTTPS_PROXY=http://s.proxy:443\""), std::string::npos);
    const std::string http_failure = "связи нет: Post \"http://kkm.webkassa.kz/api/Authorize\": EOF";
    EXPECT_NE(line_for(separate, "http://kkm.webkassa.kz", http_failure).find("set \"HTTP_PROXY=http://h.proxy:80\""),
              std::string::npos);
    // No proxy for https: Windows goes directly too, and says so through no line.
    EXPECT_EQ(line_for(static_proxy("http=h.proxy:80")), "");
    // A script is named when the list has nothing for the scheme.
    EXPECT_NE(line_for({"http=h.proxy:80", "", "http://wpad/p.pac"}).find("сценарий"), std::string::npos);
    // The static proxy first when both are set: it gives a command that works as it stands.
    EXPECT_NE(line_for({"proxy:8080", "", "http://wpad/p.pac"}).find("прокси в настройках Windows: proxy:8080"),
              std::string::npos);
}

TEST(SystemProxyLine, HostsThatNeverGoThroughTheProxy) {
    struct Case {
        std::string url;
        std::string bypass;
        bool named;
    };
    const Case cases[] = {
        {"https://kkm.webkassa.kz", "", true},
        {"https://127.0.0.1:8443", "", false},
        {"https://localhost", "", false},
        {"https://kassa", "<local>", false},
        {"https://kassa.shop", "<local>", true},
        {"https://kkm.webkassa.kz", "*.WEBKASSA.kz", false},
        {"https://kkm.webkassa.kz", "10.*; *.shop.local", true},
        {"https://kkm.webkassa.kz:8443", "kkm.webkassa.kz:8443", false},
        {"https://kkm.webkassa.kz", "kkm.webkassa.kz:8443", true},
        {"https://kkm.webkassa.kz", "https://kkm.*", false},
        {"https://10.1.2.3", "10.*", false},
    };
    for (const Case& c : cases) {
        std::string reply = "связи нет: Post \"" + c.url + "/api/Authorize\": EOF";
        EXPECT_EQ(!line_for(static_proxy("proxy:8080", c.bypass), c.url, reply).empty(), c.named)
            << c.url << " bypass " << c.bypass;
    }
    // The bypass list belongs to the static proxy: a script still decides for itself.
    std::string reply = "связи нет: Post \"https://kkm.webkassa.kz/\": EOF";
    EXPECT_NE(line_for({"proxy:8080", "*.kz", "http://wpad/p.pac"}, service, reply).find("сценарий"), std::string::npos);
}

TEST(SystemProxyLine, AProxyPasswordIsNotShown) {
    std::string line = line_for(static_proxy("user:Secret1@proxy:8080"));
    EXPECT_EQ(line.find("Secret1"), std::string::npos) << line;
    EXPECT_NE(line.find("user:***@proxy:8080"), std::string::npos) << line;
    line = line_for(static_proxy("https=http://user:Secret1@proxy:8080"));
    EXPECT_EQ(line.find("Secret1"), std::string::npos) << line;
    EXPECT_NE(line.find("set \"HTTPS_PROXY=http://user:***@proxy:8080\""), std::string::npos) << line;
}
