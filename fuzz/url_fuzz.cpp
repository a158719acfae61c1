// The URL parser and redirect resolution: failures carry the parser's message,
// a password never shows in the redacted form, and a resolved Location always
// yields a request target.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url.h"

using namespace tavrolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\n');
    std::string_view base_text = input.substr(0, split);
    std::string_view reference = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

    url::ParseResult base = url::parse(base_text);
    if (!base.ok) {
        if (!base.error.starts_with("parse \"")) std::abort();
        return 0;
    }
    // The form shown in failure texts hides the password.
    if (base.url.has_password && url::redacted(base.url).find(":***@") == std::string::npos) std::abort();

    url::ParseResult resolved = url::resolve(base.url, reference);
    // A resolved Location is a URL that a request can be made from.
    if (resolved.ok && url::request_target(resolved.url).empty()) std::abort();
    return 0;
}
