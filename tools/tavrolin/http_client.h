// The run's HTTP client: one libcurl handle and what the exchanges of a run
// share (connections, proxy settings, names looked up, the trust store's
// state). Internal to the exchange: only its files include this.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "exchange.h"
#include "proxy.h"

namespace tavrolin {

namespace transport {
struct Transfer;
using Clock = std::chrono::steady_clock;
}  // namespace transport

class HttpClient {
public:
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool proxy_settings_read = false;
    ProxySettings proxy_settings;
    std::map<std::string, std::vector<std::string>> addresses;  // names looked up in this run
    std::string bundle_when_dir_lacks_issuer;  // the trust store's bundle, not read so far
    std::string trusted_bundle;  // that bundle once it is read
    transport::Transfer* current = nullptr;  // the transfer under way, if any
    std::vector<curl_socket_t> open_sockets;  // every connection libcurl holds
    std::vector<int> ended_ports;  // local ports of connections closed in a transfer after the peer ended them

    ~HttpClient() {
        current = nullptr;
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (easy != nullptr) curl_easy_cleanup(easy);
    }
};

}  // namespace tavrolin
