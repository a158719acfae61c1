// One JSON-over-HTTP exchange with the service, and the run's HTTP client.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "json.h"

namespace tavrolin {

// Status text "—" and a Russian failure message when no reply came.
struct Exchange {
    std::string status;
    std::string reply;
};

inline constexpr std::string_view no_reply_status = "\xE2\x80\x94";  // em dash

class HttpClient;

struct HttpClientDeleter {
    void operator()(HttpClient* client) const;
};
using HttpClientPtr = std::unique_ptr<HttpClient, HttpClientDeleter>;

// The one client of a run: connections kept and reused between exchanges.
HttpClientPtr create_client();

// Sends body as a compact JSON POST to url. Never fails: a missing reply is an
// Exchange with the no_reply_status.
Exchange post(HttpClient& client, std::string_view url, std::string_view apikey,
              const json::Value& body);

}  // namespace tavrolin
