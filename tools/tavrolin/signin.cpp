#include "signin.h"

#include <charconv>

#include "json.h"
#include "redact.h"

namespace tavrolin {

namespace {

// Whether a member name selects the record member with this ASCII key: equal,
// or equal under simple case folding. Of all characters only the Kelvin sign
// and the long s fold together with ASCII letters (k and s).
bool name_selects(std::string_view name, std::string_view key) {
    size_t at = 0;
    for (char wanted : key) {
        char lower = static_cast<char>(wanted | 0x20);
        if (at >= name.size()) return false;
        unsigned char c = static_cast<unsigned char>(name[at]);
        if (c < 0x80) {
            if (static_cast<char>(c | 0x20) != lower || !((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return false;
            ++at;
        } else if (lower == 'k' && name.substr(at, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
            at += 3;
        } else if (lower == 's' && name.substr(at, 2) == "\xC5\xBF") {  // U+017F LATIN SMALL LETTER LONG S
            at += 2;
        } else {
            return false;
        }
    }
    return at == name.size();
}

const char* kind_name(const json::Value& value) {
    switch (value.kind) {
        case json::Kind::String: return "string";
        case json::Kind::Number: return "number";
        case json::Kind::True:
        case json::Kind::False: return "bool";
        case json::Kind::Array: return "array";
        case json::Kind::Object: return "object";
        case json::Kind::Null: return "null";
    }
    return "value";
}

// Walks the tree in reply order and remembers the first kind mismatch.
class Decoder {
public:
    SignInReply reply;
    std::string first_mismatch;

    void decode_reply(const json::Value& root) {
        if (root.kind == json::Kind::Null) return;
        if (root.kind != json::Kind::Object) {
            mismatch(kind_name(root), "", "object");
            return;
        }
        for (const json::Member& member : root.members) {
            if (name_selects(member.name, "Data")) decode_data(member.value);
            else if (name_selects(member.name, "Errors")) decode_errors(member.value);
        }
    }

private:
    void mismatch(std::string found, std::string_view path, std::string_view expected) {
        if (!first_mismatch.empty()) return;
        first_mismatch = "json: cannot unmarshal " + found + " into " +
                         (path.empty() ? std::string("the reply") : std::string(path)) + " (want " +
                         std::string(expected) + ")";
    }

    void decode_string(const json::Value& value, std::string& target, std::string_view path) {
        if (value.kind == json::Kind::Null) return;
        if (value.kind != json::Kind::String) return mismatch(kind_name(value), path, "string");
        target = value.text;
    }

    void decode_code(const json::Value& value, std::int64_t& target) {
        if (value.kind == json::Kind::Null) return;
        if (value.kind != json::Kind::Number) return mismatch(kind_name(value), "Errors.Code", "int64");
        // Only an integer literal in range: no fraction, no exponent.
        const std::string& literal = value.text;
        std::int64_t parsed = 0;
        auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), parsed);
        if (ec != std::errc() || end != literal.data() + literal.size())
            return mismatch("number " + literal, "Errors.Code", "int64");
        target = parsed;
    }

    void decode_data(const json::Value& value) {
        if (value.kind == json::Kind::Null) return;
        if (value.kind != json::Kind::Object) return mismatch(kind_name(value), "Data", "object");
        for (const json::Member& member : value.members)
            if (name_selects(member.name, "Token")) decode_string(member.value, reply.Data.Token, "Data.Token");
    }

    void decode_entry(const json::Value& value, ServiceError& entry) {
        if (value.kind == json::Kind::Null) return;
        if (value.kind != json::Kind::Object) return mismatch(kind_name(value), "Errors", "object");
        for (const json::Member& member : value.members) {
            if (name_selects(member.name, "Code")) decode_code(member.value, entry.Code);
            else if (name_selects(member.name, "Text")) decode_string(member.value, entry.Text, "Errors.Text");
        }
    }

    // A later list is read over the earlier one, entry by entry, and sets the
    // length.
    void decode_errors(const json::Value& value) {
        if (value.kind == json::Kind::Null) {
            reply.Errors.clear();
            return;
        }
        if (value.kind != json::Kind::Array) return mismatch(kind_name(value), "Errors", "array");
        reply.Errors.resize(value.elements.size());
        for (size_t i = 0; i < value.elements.size(); ++i) decode_entry(value.elements[i], reply.Errors[i]);
    }
};

}  // namespace

SignInDecoding decode_sign_in(std::string_view reply_text) {
    SignInDecoding decoding;
    json::ReadResult read = json::read(reply_text);
    if (!read.ok) {
        decoding.error = read.error;
        return decoding;
    }
    Decoder decoder;
    decoder.decode_reply(read.value);
    decoding.reply = std::move(decoder.reply);
    decoding.error = std::move(decoder.first_mismatch);
    decoding.ok = decoding.error.empty();
    return decoding;
}

SignInOutcome authorize(const Say& say, HttpClient& client, std::string_view addr, std::string_view login,
                        std::string_view password, std::string_view apikey) {
    say("— вход (/api/Authorize)");
    json::Value body = json::string_object({{"Login", login}, {"Password", password}});
    std::string url(addr);
    url += "/api/Authorize";  // appended exactly: no slash added or removed
    Exchange exchange = post(client, url, apikey, body);
    SignInDecoding decoding = decode_sign_in(exchange.reply);

    say("  HTTP %s", {exchange.status});
    // Whatever the program knows to be secret never reaches the report, even
    // when the service echoes it under an innocent name or in a page of text.
    // A token read from a reply that failed to decode is masked too.
    const std::string secrets[] = {std::string(password), std::string(apikey), decoding.reply.Data.Token};
    say("  ответ: %s", {redact(exchange.reply, secrets)});

    if (!decoding.ok) {
        say("  разобрать ответ не удалось: %v", {decoding.error});
        return {};
    }
    for (const ServiceError& error : decoding.reply.Errors)
        say("  служба отказала: %d %s", {error.Code, mask_secrets(error.Text, secrets)});
    if (decoding.reply.Data.Token.empty()) return {};
    say("  вход есть, токен получен (в лог не пишется)");
    return {std::move(decoding.reply.Data.Token), true};
}

void say_sign_in_failed(const Say& say) {
    say("");
    say("Дальше идти незачем: без входа остальные вопросы задавать нечем.");
    say("Если служба ответила про API-ключ — он выдаётся в кабинете интегратора,");
    say("и он не тот же самый, что логин магазина.");
}

}  // namespace tavrolin
