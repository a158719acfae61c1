// redact never fails: a text that is JSON gives a display that is JSON again
// and displays as itself; any other text comes back unchanged but for the
// values of secret-named members, and unchanged byte for byte when no quoted
// name (double or single quotation marks) stands before a colon and no
// secret name is anywhere in it (an XML element, a form field or a header
// line names its member without quotation marks).
#include <algorithm>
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

// A quotation mark (double or single), blanks and a colon: what a member
// name ends with.
bool has_quoted_name(std::string_view text) {
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        const std::size_t before = text.find_last_not_of(" \t\r\n", colon - (colon > 0 ? 1 : 0));
        if (colon > 0 && before != std::string_view::npos && (text[before] == '"' || text[before] == '\'')) return true;
    }
    return false;
}

void require(bool condition) {
    if (!condition) std::abort();
}

// Whether a string, a member name or a number literal of the tree holds part.
bool holds_anywhere(const tavrolin::json::Value& root, std::string_view part) {
    std::vector<const tavrolin::json::Value*> pending{&root};
    while (!pending.empty()) {
        const tavrolin::json::Value* value = pending.back();
        pending.pop_back();
        if (value->text.find(part) != std::string::npos) return true;
        for (const tavrolin::json::Value& element : value->elements) pending.push_back(&element);
        for (const tavrolin::json::Member& member : value->members) {
            if (member.name.find(part) != std::string::npos) return true;
            pending.push_back(&member.value);
        }
    }
    return false;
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
        if (!has_quoted_name(text) && !tavrolin::is_secret_name(text)) require(display == text);
        // A syntax error always carries a message.
        const tavrolin::json::ReadResult result = tavrolin::json::read(text);
        require(result.ok || !result.error.empty());
    }
    // A few bytes of the input as a known secret: masking must not upset
    // anything either. A display stays JSON (only strings and numbers are
    // masked, one at a time), and none of its strings, names or numbers
    // holds the secret; a text shown unchanged does not hold it at all. Only
    // a secret of six characters or more is masked wherever it stands: the
    // judge takes printable ASCII ones, so that bytes and characters agree.
    const std::vector<std::string> secrets = {std::string(text.substr(0, 8))};
    const std::string masked = tavrolin::redact(text, secrets);
    const bool judged = secrets[0].size() >= 6 && std::all_of(secrets[0].begin(), secrets[0].end(),
                                                             [](char c) { return c >= 0x20 && c < 0x7F; });
    if (is_json(text)) {
        const tavrolin::json::ReadResult again = tavrolin::json::read(masked);
        require(again.ok);
        if (judged) require(!holds_anywhere(again.value, secrets[0]));
    } else if (judged) {
        require(masked.find(secrets[0]) == std::string::npos);
    }
    return 0;
}
