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

void KnownSecrets::add(std::string_view secret, std::uint32_t pieces_from) {
    if (secret.empty()) return;
    if (std::find(values_.begin(), values_.end(), secret) != values_.end()) return;
    values_.emplace_back(secret);
    pieces_from_.push_back(pieces_from);
}

void KnownSecrets::add_base64_of(std::string_view value) {
    std::size_t characters = 0;
    for (char c : value) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < short_secret_characters) return;
    std::string encoded = http::base64(value);
    add(encoded);
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    add(encoded);
}

void KnownSecrets::add_received(std::string_view value) {
    add(value);
    add_base64_of(value);
}

void KnownSecrets::add_typed(std::string_view typed) {
    const std::string sent = as_sent_in_json(typed);
    add(typed);
    add(trim_blanks(typed));
    add(sent);
    for (std::string_view form : {typed, trim_blanks(typed), std::string_view(sent)}) add_base64_of(form);
}

void KnownSecrets::add_credentials(std::string_view base64, std::uint32_t user_characters) {
    add(base64, user_characters);
    // Echoed as often without its padding, and in the URL-safe alphabet.
    std::string unpadded(base64.substr(0, base64.find_last_not_of('=') + 1));
    add(unpadded, user_characters);
    std::replace(unpadded.begin(), unpadded.end(), '+', '-');
    std::replace(unpadded.begin(), unpadded.end(), '/', '_');
    add(unpadded, user_characters);
}

void KnownSecrets::add_address(std::string_view address) {
    for (const std::string& spelling : url::password_spellings(address)) add_typed(spelling);
    // The credentials as the request sends them, from the address as parsed;
    // an address without a scheme is read the way a proxy's is.
    for (const std::string& text : {std::string(address), "http://" + std::string(address)}) {
        const url::ParseResult parsed = url::parse(text);
        if (!parsed.ok || !parsed.url.has_password || parsed.url.password.empty()) continue;
        add_typed(parsed.url.password);
        // Each Base64 character carries six bits: those before the first that
        // carries a bit of the password encode "user:" alone.
        const auto user_characters = static_cast<std::uint32_t>(8 * (parsed.url.username.size() + 1) / 6);
        add_credentials(http::basic_credentials(parsed.url.username, parsed.url.password), user_characters);
    }
}

void KnownSecrets::add_proxies(const ProxySettings& settings) {
    add_address(settings.https_proxy);
    add_address(settings.http_proxy);
}

}  // namespace tavrolin
