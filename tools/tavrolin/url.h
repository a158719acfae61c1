// URLs: parsing with exact failure reasons, the redacted form shown in the
// report, reference resolution for redirects, and the %q quoting that failure
// texts share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::url {

struct Url {
    std::string scheme;  // lower case
    std::string opaque;  // text after "scheme:" when no "//" follows
    bool has_user = false;
    std::string username;  // decoded
    bool has_password = false;
    std::string password;  // decoded
    std::string host;      // host or host:port, as in the URL ([v6] kept in brackets)
    std::string path;      // decoded
    std::string raw_path;  // the path as spelled, when it differs from the encoded form of path
    bool omit_host = false;    // "scheme:/path": no authority at all, so none is written back
    bool force_query = false;  // "?" with nothing after it
    std::string raw_query;
    std::string fragment;      // decoded
    std::string raw_fragment;  // as spelled, when it differs
};

struct ParseResult {
    bool ok = false;
    Url url;
    std::string error;  // "parse \"...\": reason" when !ok
};

ParseResult parse(std::string_view text);

// Resolves a reference against a base URL (RFC 3986 section 5). On failure the
// error is the parser's message for the reference.
ParseResult resolve(const Url& base, std::string_view reference);

// The URL written back from its parsed form.
std::string to_string(const Url& url);
// The same with the password, if any, shown as "***".
std::string redacted(const Url& url);
// The URL without user information (as sent in Referer).
std::string without_user(const Url& url);

// The service address as the run header shows it: the text unchanged, but for
// a password in its user information, which is shown as "***".
std::string display_address(std::string_view address);

// Where a password stands in the user information of a URL as typed, found
// leniently so that a URL that does not parse is covered as well: after the
// scheme and "//" (from the start when no "//" follows a scheme), up to the
// last "@" before the first "/", "?" or "#"; the password is what follows the
// first colon of that user information. Without a host after "//", the first
// part between slashes that holds such user information counts; a password
// typed with a "/" (what follows the host's colon is no port, and an "@"
// comes later) runs to the last "@".
struct PasswordPlace {
    bool found = false;
    std::size_t start = 0;
    std::size_t end = 0;
};
PasswordPlace find_password(std::string_view text);

// The text with the password of its user information, if any, shown as "***".
std::string hide_password(std::string_view text);

// The spellings of an address's password that must stay out of the report:
// as typed and with its escapes decoded. Empty when there is none.
std::vector<std::string> password_spellings(std::string_view address);

std::string hostname(const Url& url);  // host without port and brackets
std::string port(const Url& url);      // port digits, or empty
// The request target: the path as spelled (or "/" when empty) plus "?query".
std::string request_target(const Url& url);

}  // namespace tavrolin::url
