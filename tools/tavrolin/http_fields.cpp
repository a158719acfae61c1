// Request header lines, status texts and the small text rules around them.
#include "http_fields.h"

#include <algorithm>
#include <array>

#include "quote.h"

namespace tavrolin::http {

namespace {

// Strips spaces and tabs from both ends only, so " a b\t" becomes "a b". Text that is empty or all
// blanks gives an empty string; once a start is found, an end must exist too, so the second search
// needs no test.
std::string trim_blanks(std::string_view value) {
    size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    size_t end = value.find_last_not_of(" \t");
    return std::string(value.substr(start, end - start + 1));
}

}  // namespace

std::vector<Field> request_fields(const RequestFields& request) {
    std::vector<Field> fields;
    // The trimmed copy is made within the call, so views of temporaries such as the std::to_string
    // result may be passed.
    auto add = [&](std::string name, std::string_view value) { fields.emplace_back(std::move(name), trim_blanks(value)); };
    add("Host", request.host);
    add("User-Agent", request.user_agent);
    // A body of zero bytes still announces itself as "Content-Length: 0"; only with_body leaves
    // the line out.
    if (request.with_body) add("Content-Length", std::to_string(request.body_length));
    // The request's own fields go out in byte order of their names.
    bool api_key = request.send_api_key && !request.api_key.empty();
    // Both key fields hang on the same flag but stand apart because of the name order: "Apikey"
    // sorts before "Authorization", "X-Api-Key" after "Referer". A new field has to be put in at
    // its sorted place by hand, as nothing sorts the list.
    if (api_key) add("Apikey", request.api_key);
    // The flag decides, not the text: an empty name and password still send "Basic Og==", the
    // encoding of a lone colon.
    if (request.has_user) add("Authorization", "Basic " + basic_credentials(request.username, request.password));
    if (request.content_type) add("Content-Type", "application/json");
    if (!request.referer.empty()) add("Referer", request.referer);
    if (api_key) add("X-Api-Key", request.api_key);
    add("Accept-Encoding", "gzip");
    return fields;
}

bool valid_field_value(std::string_view value) {
    // Reading bytes as unsigned keeps those from 0x80 up, such as UTF-8 text, valid; as negative
    // chars they would fall below 0x20. CR and LF are refused, since they would end the header
    // line early. An empty value passes.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::string base64(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the unsigned casts a byte from 0x80 up could be sign-extended and spoil the bits
        // of its neighbours. "Man" is 0x4D616E, split into 19, 22, 5 and 46, which gives "TWFu".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes may remain. The missing ones count as zero bits and "=" fills the group:
    // "M" gives "TQ==", "Ma" gives "TWE=".
    size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += left == 2 ? alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Encodes the joined pair as a whole, so "a" and "b" become "a:b" and then "YTpi". The scheme word
// is put in front by request_fields.
std::string basic_credentials(std::string_view username, std::string_view password) {
    std::string pair(username);
    pair += ':';
    pair += password;
    return base64(pair);
}

namespace {

// Reads a decimal number with an optional sign, as a strict integer parser does.
bool parse_int(std::string_view text, int& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    // The sum has no overflow guard and relies on short input: parse_status_line passes three
    // characters, so it stays at or below 999. A failed read leaves value untouched.
    int result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    value = negative ? -result : result;
    return true;
}

bool valid_version(std::string_view version) {
    if (version == "HTTP/1.1" || version == "HTTP/1.0") return true;
    // The size test comes first and makes the fixed indexes valid. One digit is needed on each
    // side of the point: "HTTP/2.0" passes, "HTTP/2" and "HTTP/10.1" do not.
    return version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.' && version[5] >= '0' &&
           version[5] <= '9' && version[7] >= '0' && version[7] <= '9';
}

}  // namespace

// Splits at the first blank, then checks the code before the version, so a line with both wrong
// reports the code. "HTTP/1.1 404 Not Found" gives code 404 and the text "404 Not Found".
StatusLine parse_status_line(std::string_view line) {
    StatusLine status;
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        status.error = "malformed HTTP response " + quote(line);
        return status;
    }
    std::string_view version = line.substr(0, blank);
    std::string_view text = line.substr(blank + 1);
    // With nothing but blanks left the search returns npos; the clamp to the size empties the
    // text, and the length test on the code then fails.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    std::string_view code = text.substr(0, text.find(' '));
    // The length is tested first to bound what parse_int reads. A code with a minus sign, such as
    // "-20", parses as a number and is caught by the last test.
    if (code.size() != 3 || !parse_int(code, status.code) || status.code < 0) {
        status.error = "malformed HTTP status code " + quote(code);
        return status;
    }
    if (!valid_version(version)) {
        status.error = "malformed HTTP version " + quote(version);
        return status;
    }
    status.ok = true;
    status.text = std::string(text);
    return status;
}

std::string_view reason_phrase(int code) {
    struct Entry {
        int code;
        std::string_view phrase;
    };
    // The array size must grow with the list, or an added entry does not compile. The phrases are
    // views of string literals, so a returned view stays valid after the call.
    static constexpr std::array<Entry, 62> table{{
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Request Entity Too Large"}, {414, "Request URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
        {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
        {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
    }};
    for (const Entry& entry : table) {
        if (entry.code == code) return entry.phrase;
    }
    return {};
}

// A code without a phrase keeps its blank: 599 gives "599 ".
std::string http2_status_text(int code) {
    std::string text = std::to_string(code);
    text += ' ';
    text += reason_phrase(code);
    return text;
}

bool is_domain_or_subdomain(std::string_view sub, std::string_view parent) {
    // Equality is tested before the IPv6 rule so that an address still matches itself. The
    // comparison is by exact bytes, so both names must come in the same letter case.
    if (sub == parent) return true;
    // A colon or a percent sign means an IPv6 address (with a zone, maybe),
    // whose text must not be matched by suffix.
    if (sub.find_first_of(":%") != std::string_view::npos) return false;
    // The strict size test guarantees a byte before the suffix. That byte must be a dot: for
    // parent "example.com", "api.example.com" matches and "badexample.com" does not.
    if (sub.size() <= parent.size() || !sub.ends_with(parent)) return false;
    return sub[sub.size() - parent.size() - 1] == '.';
}

// Other 3xx codes, such as 300 and 304, do not count as redirects here.
bool is_redirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

}  // namespace tavrolin::http
