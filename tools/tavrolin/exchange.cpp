// The run's HTTP client on libcurl, and post: the chain of requests of one
// exchange, its redirects, and its failure texts. Redirects, proxy choice and
// the request header section are decided by this program rather than by
// libcurl (exchange_request, curl_transfer), so that what goes over the wire
// and every failure text follow its own rules; each redirect is a transfer
// of its own, so libcurl never sends anything again across one.
#include "exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "curl_transfer.h"
#include "exchange_request.h"
#include "host_forms.h"
#include "http_body.h"
#include "http_client.h"
#include "http_fields.h"
#include "proxy.h"
#include "quote.h"
#include "tls_setup.h"
#include "url.h"

namespace tavrolin {

void HttpClientDeleter::operator()(HttpClient* client) const { delete client; }

namespace {

using namespace transport;

constexpr auto exchange_limit = std::chrono::seconds(20);
constexpr long connect_limit_ms = 30000;  // longer than the exchange limit on purpose
constexpr int most_requests = 10;

constexpr std::string_view connection_failed = "связи нет: ";
constexpr std::string_view request_unbuildable = "не удалось собрать запрос: ";

Exchange no_reply(std::string text) { return {std::string(no_reply_status), std::move(text), {}, false}; }

// The quoted parts of a text ("..." with backslash escapes), quotation
// marks included: what a cause about a peer's value quotes of it.
std::vector<std::pair<std::size_t, std::size_t>> quoted_parts(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        std::size_t close = i + 1;
        while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
        close = std::min(close + 1, text.size());
        parts.emplace_back(i, close);
        i = close - 1;
    }
    return parts;
}

// Where a cause quotes the peer: a malformed status line, version or code.
std::vector<std::pair<std::size_t, std::size_t>> quoted_status_line(std::string_view cause) {
    if (!cause.starts_with("malformed HTTP ")) return {};
    return quoted_parts(cause);
}

// shown_url_from_peer: the URL shown came from a Location value. cause_peer_text:
// the parts of the cause that quote the peer, offsets in the cause.
Exchange connection_failure(std::string_view shown_url, std::string_view cause, bool shown_url_from_peer = false,
                            std::vector<std::pair<std::size_t, std::size_t>> cause_peer_text = {}) {
    std::string text(connection_failed);
    text += "Post ";
    const std::size_t url_at = text.size();
    text += quote(shown_url);
    const std::size_t url_end = text.size();
    text += ": ";
    const std::size_t cause_at = text.size();
    text += cause;
    Exchange failure = no_reply(std::move(text));
    if (shown_url_from_peer) failure.peer_text.emplace_back(url_at, url_end);
    for (const auto& [first, second] : cause_peer_text)
        failure.peer_text.emplace_back(cause_at + first, cause_at + second);
    return failure;
}

// The next request of a chain after a redirect reply.
void follow_redirect(Plan& plan, const Outcome& reply, url::Url next, const url::Url& first) {
    // 307 and 308 send the first request's POST again, body and content
    // fields included, even after a 301, 302 or 303 made a GET of it.
    const bool repeat_post = reply.code == 307 || reply.code == 308;
    plan.with_body = repeat_post;
    plan.content_type = repeat_post;
    plan.referer = plan.url.scheme == "https" && next.scheme == "http" ? std::string() : url::without_user(plan.url);
    // The API key goes only to the first host and the names below it.
    if (plan.api_key && first.host != next.host &&
        !http::is_domain_or_subdomain(ascii_hostname(next), ascii_hostname(first)))
        plan.api_key = false;
    plan.url = std::move(next);
    plan.from_location = true;
}

}  // namespace

HttpClientPtr create_client() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
#if LIBCURL_VERSION_NUM >= 0x080300
    // The HTTP/2 layer's trace tells of a refused stream (watch_transfer); it
    // is written only for a verbose transfer, to the debug callback.
    static const bool traced = curl_global_trace("http/2") == CURLE_OK;
    (void)traced;
#endif
    HttpClientPtr client(new HttpClient);
    client->easy = curl_easy_init();
    client->multi = curl_multi_init();
    CURL* easy = client->easy;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Names are looked up before libcurl needs them (look_up). Should libcurl
    // ever start a lookup of its own, one still running when its transfer ends
    // is left behind rather than waited for.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    set_up_tls(*client);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Servers such as nginx answer a redirect or an error before they have
    // read the body. Finishing the short body keeps the connection for the
    // next request instead of closing it half-sent (then whether it survives
    // would depend on timing).
    curl_easy_setopt(easy, CURLOPT_KEEP_SENDING_ON_ERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // gzip is undone by BodyReader
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);  // so that such a reply can be named, not followed
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_limit_ms);
    install_transfer_callbacks(*client);
    return client;
}

Exchange post(HttpClient& client, std::string_view url_text, std::string_view api_key, const json::Value& body) {
    const std::string body_text = json::write_compact(body);
    url::ParseResult parsed = url::parse(url_text);
    if (!parsed.ok) return no_reply(std::string(request_unbuildable) + parsed.error);
    if (!client.proxy_settings_read) {
        client.proxy_settings = read_proxy_settings([](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
        });
        client.proxy_settings_read = true;
    }
    const Clock::time_point deadline = Clock::now() + exchange_limit;
    const url::Url first = parsed.url;
    Plan plan;
    plan.url = std::move(parsed.url);
    for (int number = 1;; ++number) {
        Outcome reply = send(client, plan, api_key, body_text, deadline);
        if (!reply.replied) {
            // What the cause quotes of a peer: a proxy's reason phrase, a malformed status line.
            std::vector<std::pair<std::size_t, std::size_t>> quoted = reply.peer_text;
            for (const auto& part : quoted_status_line(reply.cause)) quoted.push_back(part);
            return connection_failure(url::redacted(plan.url), reply.cause, plan.from_location, std::move(quoted));
        }
        if (!reply.follow) return {reply.status_text, std::string(trim_white_space(reply.body)), {}, reply.cut};
        url::ParseResult next = url::resolve(plan.url, reply.location);
        if (!next.ok) {
            // The Location value and the reader's message about it, which quotes its parts.
            const std::string cause = "failed to parse Location header " + quote(reply.location) + ": " + next.error;
            return connection_failure(url::redacted(plan.url), cause, plan.from_location, quoted_parts(cause));
        }
        if (number == most_requests) return connection_failure(reply.location, "stopped after 10 redirects", true);
        // Following would send the API key, credentials and maybe the body
        // in the clear.
        if (plan.url.scheme == "https" && next.url.scheme == "http")
            return connection_failure(url::redacted(plan.url), "refused redirect from https to http", plan.from_location);
        follow_redirect(plan, reply, std::move(next.url), first);
    }
}

}  // namespace tavrolin

