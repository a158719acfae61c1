// The register of known secrets of a run: what the program sent that must not
// come back into the report, in the forms it was typed and sent in. The run
// fills it as it learns; every line that shows service text masks through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proxy.h"
#include "secret_spellings.h"

namespace tavrolin {

class KnownSecrets {
public:
    // A value as it is; an empty one, or one known already, is left out.
    // pieces_from: the first character a piece of it must reach into (see
    // SecretList).
    void add(std::string_view secret, std::uint32_t pieces_from = 0);

    // A value the service sent (the token, a value under a secret name): as it
    // is, and the Base64 of it, in which a service may echo it too.
    void add_received(std::string_view value);

    // A value typed for a request field: as typed, as the header writer sends
    // it (blanks and tabs trimmed at both ends) and as the JSON writer sends
    // it (each byte outside well-formed UTF-8 as U+FFFD), and the Base64 of
    // each.
    void add_typed(std::string_view typed);

    // The password of an address's user information: as typed, decoded, and
    // the Base64 credentials of the Basic authorization sent for it.
    void add_address(std::string_view address);

    // The passwords of the proxies the environment names, the same way (the
    // credentials go out as Proxy-Authorization).
    void add_proxies(const ProxySettings& settings);

    // The Base64 credentials of a Basic authorization sent: as sent, without
    // their padding, and in the URL-safe alphabet. user_characters: how many
    // of their first characters encode the user name and its colon alone,
    // which no piece of them is made of.
    void add_credentials(std::string_view base64, std::uint32_t user_characters = 0);

    std::span<const std::string> values() const { return values_; }
    SecretList list() const { return {values_, pieces_from_}; }

private:
    // The Base64 of a value of six characters or more (a shorter one's is a
    // word that too much text holds), in both alphabets.
    void add_base64_of(std::string_view value);
    // A value that is not ASCII as a service shows it when it reads the
    // value's UTF-8 as Windows-1251, as Russian services often do.
    void add_misread_of(std::string_view value);

    std::vector<std::string> values_;
    std::vector<std::uint32_t> pieces_from_;
};

// The text's bytes read as Windows-1251 and written as UTF-8: "пароль" as
// "РїР°СЂРѕР»СЊ".
std::string misread_as_cp1251(std::string_view text);

// The text with each byte outside well-formed UTF-8 replaced by U+FFFD, as
// the JSON writer sends a string.
std::string as_sent_in_json(std::string_view text);

}  // namespace tavrolin
