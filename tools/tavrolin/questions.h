// The questions asked about a cash register after sign-in, and the closing
// report.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exchange.h"
#include "json.h"
#include "known_secrets.h"
#include "runlog.h"

namespace tavrolin {

struct Question {
    std::string_view name;
    std::string_view path;
    json::Value (*build)(std::string_view token, std::string_view cashbox);
};

// The fixed table of questions, in the order they are asked.
std::span<const Question> questions();

// One question's exchange and its two report lines. Known secrets are masked
// wherever the service's answer is shown.
void ask(const Say& say, HttpClient& client, std::string_view addr, std::string_view path,
         std::string_view apikey, const json::Value& body, const KnownSecrets& secrets);

// Asks every question about the cash register and writes the closing summary,
// or, without a cash register number, the two closing lines.
void ask_questions(const Say& say, HttpClient& client, std::string_view addr, std::string_view apikey,
                   std::string_view token, std::string_view cashbox, const KnownSecrets& secrets);

}  // namespace tavrolin
