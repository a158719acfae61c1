// redact never fails: a text that is JSON gives a display that is JSON again
// and displays as itself; any other text comes back unchanged but for the
// values of secret-named members, and unchanged byte for byte when no quoted
// name stands before a colon.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "redact.h"
#include "text_masking.h"

namespace {

bool is_json(std::string_view text) {
    const tavrolin::json::ReadResult result = tavrolin::json::read(text);
    return result.ok && tavrolin::json::numbers_convert(result.value);
}

// A quotation mark, blanks and a colon: what a member name ends with.
bool has_quoted_name(std::string_view text) {
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        const std::size_t before = text.find_last_not_of(" \t\r\n", colon - (colon > 0 ? 1 : 0));
        if (colon > 0 && before != std::string_view::npos && text[before] == '"') return true;
    }
    return false;
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string display = tavrolin::redact(text);
    if (is_json(text)) {
        require(is_json(display));
        require(tavrolin::redact(display) == display);
    } else {
        const std::vector<tavrolin::Span> members = tavrolin::secret_member_values(text);
        require(display == tavrolin::replace_spans(text, members));
        if (!has_quoted_name(text)) require(display == text);
        // A syntax error always carries a message.
        const tavrolin::json::ReadResult result = tavrolin::json::read(text);
        require(result.ok || !result.error.empty());
    }
    // A few bytes of the input as a known secret: masking must not upset
    // anything either. Only a secret that the display shows outside its
    // strings (in a number, across a quotation mark, also with an escape
    // beside it) is masked in the text of the display, which then need not
    // read as JSON any more.
    const std::string secrets[] = {std::string(text.substr(0, 3))};
    const std::string masked = tavrolin::redact(text, secrets);
    require(!is_json(text) || is_json(masked) || display.find(secrets[0]) != std::string::npos ||
            tavrolin::read_as_string(display).find(secrets[0]) != std::string::npos);
    // It is gone unless it is made of layout alone or of bytes of the mask.
    require(secrets[0].empty() || masked.find(secrets[0]) == std::string::npos ||
            secrets[0].find_first_not_of(" \n,:[]{}\"") == std::string::npos ||
            secrets[0].find_first_of(tavrolin::mask) != std::string::npos);
    return 0;
}
