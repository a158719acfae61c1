/*
 * Collects a secret together with the other spellings in which it may turn up: trimmed, with
 * malformed UTF-8 replaced, misread as Windows-1251, and in Base64. The entry points for typed
 * text, received values, credentials and proxy addresses derive these forms and pass each one to
 * add, which fills two parallel lists, the values and a number kept beside each value. Since add
 * drops empty and repeated values, the callers may offer overlapping forms freely.
 */
#include "known_secrets.h"

#include <algorithm>

#include "http_fields.h"
#include "url.h"
#include "utf8.h"

namespace tavrolin {

namespace {

// Strips spaces and tabs only, so line breaks stay. The result is a view into the argument and
// must not outlive it; a value of nothing but blanks gives an empty view.
std::string_view trim_blanks(std::string_view value) {
    const std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return value.substr(start, value.find_last_not_of(" \t") - start + 1);
}

// Windows-1251's characters for the bytes 0x80 to 0xFF (0x98, which it
// leaves undefined, as U+0098, as browsers read it).
constexpr char32_t cp1251_upper_half[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

}  // namespace

// Takes each byte as one character, so "п" (D0 BF) comes out as U+0420 U+0457. Some table
// characters need three bytes in UTF-8, so the reserved size is an estimate, not a limit.
std::string misread_as_cp1251(std::string_view text) {
    std::string misread;
    misread.reserve(2 * text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) misread += c;
        else utf8::append(misread, cp1251_upper_half[byte - 0x80]);
    }
    return misread;
}

// Well-formed UTF-8 comes back unchanged.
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
            // Moves on by one byte only, so a sequence cut short yields one U+FFFD per byte and a
            // valid character right after it is still read whole.
            ++i;
        } else {
            sent.append(text.substr(i, length));
            i += length;
        }
    }
    return sent;
}

// values_ and pieces_from_ must grow together, as an index means the same entry in both. When a
// value comes again, the number stored with it first stays.
void KnownSecrets::add(std::string_view secret, std::uint32_t pieces_from) {
    if (secret.empty()) return;
    if (std::find(values_.begin(), values_.end(), secret) != values_.end()) return;
    values_.emplace_back(secret);
    pieces_from_.push_back(pieces_from);
}

void KnownSecrets::add_base64_of(std::string_view value) {
    std::size_t characters = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "пароль" is 12 bytes but
    // counts as 6.
    for (char c : value) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < short_secret_characters) return;
    std::string encoded = http::base64(value);
    add(encoded);
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    // Without '+' or '/' this equals the form just added and is dropped.
    add(encoded);
}

// Pure ASCII reads the same in both encodings, so it has no misread form.
void KnownSecrets::add_misread_of(std::string_view value) {
    if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
    add(misread_as_cp1251(value));
}

void KnownSecrets::add_received(std::string_view value) {
    add(value);
    add_base64_of(value);
    add_misread_of(value);
}

void KnownSecrets::add_typed(std::string_view typed) {
    const std::string sent = as_sent_in_json(typed);
    add(typed);
    add(trim_blanks(typed));
    add(sent);
    // The views point into typed and sent, which both outlive the loop.
    for (std::string_view form : {typed, trim_blanks(typed), std::string_view(sent)}) add_base64_of(form);
    add_misread_of(trim_blanks(typed));
}

// Cutting the padding and swapping letters one for one leave the leading characters in place, so
// user_characters holds for all three forms.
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
        // An address that fails to parse or has no password adds nothing here; its spellings were
        // already added above.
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
