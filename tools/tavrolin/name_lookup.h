// Looking up the one name a request makes libcurl connect to, on a thread of
// its own, held to the exchange's deadline.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "http_client.h"
#include "url.h"

namespace tavrolin::transport {

struct NameLookup {
    std::string cause;        // why the request cannot go ahead, if it cannot
    std::size_t name_at = 0;  // where the cause names the host, when it does
    std::string curl_entry;   // "name:port:addresses" for CURLOPT_RESOLVE, if any
};

// target: the service's URL, or the proxy's when the request goes through one.
NameLookup look_up(std::map<std::string, std::vector<std::string>>& addresses, const url::Url& target, bool direct,
                   Clock::time_point deadline);

}  // namespace tavrolin::transport
