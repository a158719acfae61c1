// Proxy choice: read once from the environment, then decided per request.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "url.h"

namespace tavrolin {

struct ProxySettings {
    std::string https_proxy;  // HTTPS_PROXY, else https_proxy
    std::string http_proxy;   // HTTP_PROXY, else http_proxy
    std::string no_proxy;     // NO_PROXY, else no_proxy
    bool cgi = false;         // REQUEST_METHOD set and not empty
};

using Getenv = std::function<std::string(const char* name)>;

ProxySettings read_proxy_settings(const Getenv& getenv);

struct ProxyChoice {
    bool ok = true;
    bool direct = true;
    url::Url proxy;     // when !direct
    std::string error;  // the refusal cause when !ok
};

// Which proxy serves a request for this URL (scheme lower case, host as parsed).
ProxyChoice choose_proxy(const ProxySettings& settings, const url::Url& request);

// True when the NO_PROXY list sends host:port (port may be empty) directly.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host, std::string_view port);

}  // namespace tavrolin
