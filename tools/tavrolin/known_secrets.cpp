#include "known_secrets.h"

#include <algorithm>

#include "http_fields.h"
#include "url.h"
#include "utf8.h"

namespace tavrolin {

namespace {

std::string_view trim_blanks(std::string_view value) {
    const std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return value.substr(start, value.find_last_not_of(" \t") - start + 1);
}

}  // namespace

std::string as_sent_in_json(std::string_view text) {
    std::string sent;
    sent.reserve(text.size());
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            sent += text[i++];
            continue;
        }
        const std::size_t length = utf8::sequence_length(begin + i, end);
        if (length == 0) {
            sent += "\xEF\xBF\xBD";
            ++i;
        } else {
            sent.append(text.substr(i, length));
            i += length;
        }
    }
    return sent;
}

void KnownSecrets::add(std::string_view secret) {
    if (secret.empty()) return;
    if (std::find(values_.begin(), values_.end(), secret) != values_.end()) return;
    values_.emplace_back(secret);
}

void KnownSecrets::add_typed(std::string_view typed) {
    add(typed);
    add(trim_blanks(typed));
    add(as_sent_in_json(typed));
}

void KnownSecrets::add_credentials(std::string_view base64) {
    add(base64);
    // Echoed as often without its padding, and in the URL-safe alphabet.
    std::string unpadded(base64.substr(0, base64.find_last_not_of('=') + 1));
    add(unpadded);
    std::replace(unpadded.begin(), unpadded.end(), '+', '-');
    std::replace(unpadded.begin(), unpadded.end(), '/', '_');
    add(unpadded);
}

void KnownSecrets::add_address(std::string_view address) {
    for (const std::string& spelling : url::password_spellings(address)) add_typed(spelling);
    // The credentials as the request sends them, from the address as parsed;
    // an address without a scheme is read the way a proxy's is.
    for (const std::string& text : {std::string(address), "http://" + std::string(address)}) {
        const url::ParseResult parsed = url::parse(text);
        if (!parsed.ok || !parsed.url.has_password || parsed.url.password.empty()) continue;
        add_typed(parsed.url.password);
        add_credentials(http::basic_credentials(parsed.url.username, parsed.url.password));
    }
}

void KnownSecrets::add_proxies(const ProxySettings& settings) {
    add_address(settings.https_proxy);
    add_address(settings.http_proxy);
}

}  // namespace tavrolin
