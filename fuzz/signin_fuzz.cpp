// The sign-in decoding on any reply text: it agrees with the reader, fails only
// with the reader's messages or a one-line kind mismatch, and every failure
// leaves nothing that could pass for a sign-in.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json.h"
#include "signin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tavrolin::SignInDecoding decoding = tavrolin::decode_sign_in(text);
    if (decoding.ok != decoding.error.empty()) std::abort();

    tavrolin::json::ReadResult read = tavrolin::json::read(text);
    if (!read.ok) {
        // Not JSON: the decoding reports the reader's own message.
        if (decoding.ok || decoding.error != read.error) std::abort();
        return 0;
    }
    if (!decoding.ok) {
        if (!decoding.error.starts_with("json: cannot unmarshal ")) std::abort();
        for (char c : decoding.error)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return 0;
}
