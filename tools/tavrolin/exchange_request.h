// One request of an exchange: its header section and libcurl's settings for
// it, its transfer, and what it brought (a reply, or the cause of a failure).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client.h"
#include "url.h"

namespace tavrolin::transport {

// What one request of an exchange asks for.
struct Plan {
    url::Url url;
    bool with_body = true;  // a POST with the body; a GET without one otherwise
    bool content_type = true;
    bool api_key = true;
    std::string referer;
    bool from_location = false;  // the URL came from a redirect's Location value
};

// What one request brought: a reply (maybe a redirect to follow) or a cause.
struct Outcome {
    bool replied = false;
    std::string cause;
    std::vector<std::pair<std::size_t, std::size_t>> peer_text;  // in cause
    std::string status_text;
    int code = 0;
    bool follow = false;
    std::string location;
    std::string body;
    bool cut = false;  // the body's reading stopped before its end
};

Outcome failed(std::string cause);

// Sends one request of the chain and takes its reply's header section (and
// body, unless the reply is a redirect to follow) within the deadline.
Outcome send(HttpClient& client, const Plan& plan, std::string_view api_key, const std::string& body,
             Clock::time_point deadline);

}  // namespace tavrolin::transport
