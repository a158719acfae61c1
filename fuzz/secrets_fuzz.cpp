// The safety invariant of the answer line: whatever the reply and whatever the
// known secrets (password, API key, token: at least 6 bytes, a letter among
// them, none of the mask's bytes), the line shows none of the secrets, and a
// line that is a display reads back with the mask under every member whose
// name the masking rule selects.
//
// The input: three secrets (length-prefixed by the fuzzing data provider),
// then the reply text, in which the bytes 01, 02 and 03 stand for the secrets
// so that they are easy to place anywhere.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "redact.h"
#include "signin.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_mask_byte(char c) { return tavrolin::mask.find(c) != std::string_view::npos; }

bool usable(std::string_view secret) {
    bool letter = false;
    for (char c : secret) {
        if (is_mask_byte(c)) return false;
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return secret.size() >= 6 && letter;
}

// Makes any bytes into a secret of the kind the program knows.
std::string as_secret(std::string bytes) {
    std::erase_if(bytes, is_mask_byte);
    if (!usable(bytes + "x")) bytes += 'k';
    while (bytes.size() < 6) bytes += 'x';
    return bytes;
}

void require_none_shown(std::string_view line, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (usable(secret)) require(line.find(secret) == std::string_view::npos);
    }
}

// Every member that the rule selects holds the mask.
void require_masked(const tavrolin::json::Value& root) {
    std::vector<const tavrolin::json::Value*> pending{&root};
    while (!pending.empty()) {
        const tavrolin::json::Value* value = pending.back();
        pending.pop_back();
        for (const tavrolin::json::Value& element : value->elements) pending.push_back(&element);
        for (const tavrolin::json::Member& member : value->members) {
            if (tavrolin::is_secret_name(member.name)) {
                require(member.value.kind == tavrolin::json::Kind::String && member.value.text == tavrolin::mask);
            } else {
                pending.push_back(&member.value);
            }
        }
    }
}

bool is_json(std::string_view text) {
    const tavrolin::json::ReadResult read = tavrolin::json::read(text);
    return read.ok && tavrolin::json::numbers_convert(read.value);
}

void check_line(std::string_view reply, const std::vector<std::string>& secrets) {
    const std::string line = tavrolin::redact(reply, secrets);
    require_none_shown(line, secrets);
    if (!is_json(reply)) return;
    // A display masked as text may no longer read as JSON; one that does
    // must hold the masks.
    const tavrolin::json::ReadResult again = tavrolin::json::read(line);
    if (again.ok) require_masked(again.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> secrets;
    for (int i = 0; i < 3; ++i) secrets.push_back(as_secret(input.ConsumeRandomLengthString(24)));
    std::string reply;
    for (char c : input.ConsumeRemainingBytesAsString()) {
        if (c >= 1 && c <= 3) {
            reply += secrets[static_cast<std::size_t>(c - 1)];
        } else {
            reply += c;
        }
    }

    // A question: the password, the API key and the token of the run.
    check_line(reply, secrets);
    // The sign-in: the token is the one this reply brings, whatever it is.
    const tavrolin::SignInDecoding decoding = tavrolin::decode_sign_in(reply);
    check_line(reply, {secrets[0], secrets[1], decoding.reply.Data.Token});
    return 0;
}
