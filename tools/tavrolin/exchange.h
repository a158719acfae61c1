// One JSON-over-HTTP exchange with the service, and the run's HTTP client.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"

namespace tavrolin {

// Status text "—" and a Russian failure message when no reply came.
struct Exchange {
    std::string status;
    std::string reply;
    // Byte ranges [first, second) of a failure text in reply that quote the
    // service or a proxy (a Location value, a status line, a reason phrase).
    std::vector<std::pair<std::size_t, std::size_t>> peer_text;
    // The body's reading stopped before its end (the size limit, the time
    // limit, a broken connection, damaged gzip data): its last bytes may be
    // the beginning of a longer text.
    bool cut = false;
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
