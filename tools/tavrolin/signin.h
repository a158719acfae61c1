// Sign-in: the first exchange of a run, and the typed reading of its reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange.h"
#include "json.h"
#include "known_secrets.h"
#include "runlog.h"

namespace tavrolin {

struct ServiceError {
    std::int64_t Code = 0;
    std::string Text;
};

struct SignInData {
    std::string Token;
};

struct SignInReply {
    SignInData Data;
    std::vector<ServiceError> Errors;
};

struct SignInDecoding {
    bool ok = false;
    SignInReply reply;  // meaningful only when ok; what a failed decoding filled in otherwise
    std::string error;  // syntax or kind-mismatch message when !ok
};

// Reads the raw reply text into a fresh SignInReply.
SignInDecoding decode_sign_in(std::string_view reply_text);

// A decoding's message with the known secrets masked in the one piece of the
// reply it quotes (the character met, or a number literal rejected); the
// reader's own words stay as they are.
std::string mask_decoding_error(std::string_view error, SecretList known_secrets);
// The same from a reading already made (json::parse of the reply text).
SignInDecoding decode_sign_in(const json::ParseResult& read);

struct SignInOutcome {
    std::string token;
    bool ok = false;
};

// Signs in and reports what the service said. ok is true exactly when a token
// came back. The token received, and the values under secret names of a
// reply that failed to read, join the known secrets.
SignInOutcome authorize(const Say& say, HttpClient& client, std::string_view addr, std::string_view login,
                        std::string_view password, std::string_view apikey, KnownSecrets& secrets);

// Learns the values under secret names in a sign-in reply: at most
// most_values_learnt of them, so that a reply cannot make every later search
// slow. Neither null, true nor false is learnt. Of a reply read as JSON, the
// strings and numbers inside each such value, and what the lenient reading
// finds in each string that holds JSON (the display masks those too); of one
// that is not, what the lenient reading finds (JSON-like members, XML
// elements and attributes, CDATA included, name=value pairs, header lines).
inline constexpr std::size_t most_values_learnt = 8;
void learn_readable_reply(KnownSecrets& secrets, const json::Document& document);
void learn_unreadable_reply(KnownSecrets& secrets, std::string_view reply_text);

// The four lines that end a run without sign-in.
void say_sign_in_failed(const Say& say);

}  // namespace tavrolin
