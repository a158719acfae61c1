// A URL's host in the forms the exchange needs: as looked up (ASCII), for the
// Host field, and as libcurl's URL and proxy settings take it.
#pragma once

#include <string>
#include <string_view>

#include "url.h"

namespace tavrolin::transport {

std::string lower(std::string text);
bool is_ascii(std::string_view text);
// ASCII names unchanged, others in their Punycode form when they have one.
std::string ascii_hostname(const url::Url& u);
std::string bracketed(const std::string& host);
// The Host field: the URL's host with its port, in ASCII, without an IPv6 zone.
std::string host_field(const url::Url& u);
std::string default_port(std::string_view scheme);
// host:port for libcurl's URL, port always named.
std::string curl_authority(const url::Url& u);
std::string proxy_for_curl(const url::Url& proxy);

}  // namespace tavrolin::transport
