// The parts of an HTTP exchange that are plain text rules: the request's header
// lines in their order, the status text of a reply, Basic credentials, and the
// host comparison that decides whether API-key fields follow a redirect.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin::http {

// What the request header section of one request of an exchange holds.
struct RequestFields {
    std::string host;        // the Host value (ASCII form, port when named)
    std::string user_agent;
    bool with_body = true;
    std::size_t body_length = 0;
    bool content_type = true;     // carried until a 301/302/303 drops it
    std::string api_key;          // sent in two fields when not empty
    bool send_api_key = true;     // false once a redirect left the first host
    bool has_user = false;        // Basic credentials from the URL
    std::string username, password;
    std::string referer;          // empty on the first request
};

using Field = std::pair<std::string, std::string>;

// The header lines of an HTTP/1.1 request, in the order they go out: Host,
// User-Agent, Content-Length, the request's own fields by name, Accept-Encoding.
// Values have their leading and trailing blanks and tabs removed.
std::vector<Field> request_fields(const RequestFields& request);

// False when a field value holds a control character other than tab, or DEL.
bool valid_field_value(std::string_view value);

std::string base64(std::string_view bytes);
std::string basic_credentials(std::string_view username, std::string_view password);

struct StatusLine {
    bool ok = false;
    std::string text;   // the status text: the line after the version and its blanks
    int code = 0;
    std::string error;  // the cause when !ok
};

// Reads an HTTP/1.x status line (without its line end) as the client does: the
// code must be three characters and a number.
StatusLine parse_status_line(std::string_view line);

// The standard reason phrase of a status code, or "" when there is none.
std::string_view reason_phrase(int code);
// An HTTP/2 status text: the code, a blank and the standard reason phrase.
std::string http2_status_text(int code);

// True when sub is parent or a name below it (never for IPv6 addresses).
bool is_domain_or_subdomain(std::string_view sub, std::string_view parent);

// True for the redirect status codes that are followed when a Location comes.
bool is_redirect(int code);

}  // namespace tavrolin::http
