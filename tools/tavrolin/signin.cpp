#include "signin.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "json.h"
#include "redact.h"
#include "system_proxy.h"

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

const char* kind_name(json::Kind kind) {
    switch (kind) {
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

// Walks the document in reply order and remembers the first kind mismatch.
// Values that select no record member are stepped over whole.
class Decoder {
public:
    explicit Decoder(const json::Document& document) : document_(document) {}

    SignInReply reply;
    std::string first_mismatch;

    void decode_reply() {
        const json::Kind kind = document_.entries[0].kind;
        if (kind == json::Kind::Null) return;
        if (kind != json::Kind::Object) {
            mismatch(kind_name(kind), "", "object");
            return;
        }
        for_each_member(0, [this](std::string_view name, std::size_t value) {
            if (name_selects(name, "Data")) decode_data(value);
            else if (name_selects(name, "Errors")) decode_errors(value);
        });
    }

private:
    const json::Document& document_;

    json::Kind kind_at(std::size_t index) const { return document_.entries[index].kind; }

    template <class Visit>
    void for_each_member(std::size_t object, Visit visit) const {
        std::size_t name = object + 1;
        for (std::uint32_t i = 0; i < document_.entries[object].length; ++i) {
            visit(document_.text(name), name + 1);
            name = document_.next(name + 1);
        }
    }

    void mismatch(std::string found, std::string_view path, std::string_view expected) {
        if (!first_mismatch.empty()) return;
        first_mismatch = "json: cannot unmarshal " + found + " into " +
                         (path.empty() ? std::string("the reply") : std::string(path)) + " (want " +
                         std::string(expected) + ")";
    }

    void decode_string(std::size_t value, std::string& target, std::string_view path) {
        const json::Kind kind = kind_at(value);
        if (kind == json::Kind::Null) return;
        if (kind != json::Kind::String) return mismatch(kind_name(kind), path, "string");
        target = document_.text(value);
    }

    void decode_code(std::size_t value, std::int64_t& target) {
        const json::Kind kind = kind_at(value);
        if (kind == json::Kind::Null) return;
        if (kind != json::Kind::Number) return mismatch(kind_name(kind), "Errors.Code", "int64");
        // Only an integer literal in range: no fraction, no exponent.
        const std::string_view literal = document_.text(value);
        std::int64_t parsed = 0;
        auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), parsed);
        if (ec != std::errc() || end != literal.data() + literal.size())
            return mismatch("number " + std::string(literal), "Errors.Code", "int64");
        target = parsed;
    }

    void decode_data(std::size_t value) {
        const json::Kind kind = kind_at(value);
        if (kind == json::Kind::Null) return;
        if (kind != json::Kind::Object) return mismatch(kind_name(kind), "Data", "object");
        for_each_member(value, [this](std::string_view name, std::size_t member) {
            if (name_selects(name, "Token")) decode_string(member, reply.Data.Token, "Data.Token");
        });
    }

    void decode_entry(std::size_t value, ServiceError& entry) {
        const json::Kind kind = kind_at(value);
        if (kind == json::Kind::Null) return;
        if (kind != json::Kind::Object) return mismatch(kind_name(kind), "Errors", "object");
        for_each_member(value, [this, &entry](std::string_view name, std::size_t member) {
            if (name_selects(name, "Code")) decode_code(member, entry.Code);
            else if (name_selects(name, "Text")) decode_string(member, entry.Text, "Errors.Text");
        });
    }

    // A later list is read over the earlier one, entry by entry, and sets the
    // length.
    void decode_errors(std::size_t value) {
        const json::Kind kind = kind_at(value);
        if (kind == json::Kind::Null) {
            reply.Errors.clear();
            return;
        }
        if (kind != json::Kind::Array) return mismatch(kind_name(kind), "Errors", "array");
        const std::uint32_t count = document_.entries[value].length;
        reply.Errors.resize(count);
        std::size_t element = value + 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            decode_entry(element, reply.Errors[i]);
            element = document_.next(element);
        }
    }
};

}  // namespace

SignInDecoding decode_sign_in(const json::ParseResult& read) {
    SignInDecoding decoding;
    if (!read.ok) {
        decoding.error = read.error;
        return decoding;
    }
    Decoder decoder(read.document);
    decoder.decode_reply();
    decoding.reply = std::move(decoder.reply);
    decoding.error = std::move(decoder.first_mismatch);
    decoding.ok = decoding.error.empty();
    return decoding;
}

SignInDecoding decode_sign_in(std::string_view reply_text) { return decode_sign_in(json::parse(reply_text)); }

namespace {

// One value learnt: as it stands, read as a string's contents, and that
// trimmed of blanks (a service echoes a value without them).
void learn_value(KnownSecrets& secrets, std::string_view raw) {
    secrets.add_received(raw);
    const std::string read = read_as_string(raw);
    secrets.add_received(read);
    secrets.add_typed(read);
}

// A literal is no secret: "Token": null must not hide every null.
bool is_literal(std::string_view value) { return value == "null" || value == "true" || value == "false"; }

// The contents of each string literal in a bracketed value: an array or
// object under a secret name holds its secrets there.
std::vector<std::string_view> literals_in(std::string_view value) {
    std::vector<std::string_view> literals;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '"') continue;
        std::size_t end = i + 1;
        while (end < value.size() && value[end] != '"') end += value[end] == '\\' ? 2 : 1;
        end = std::min(end, value.size());
        literals.push_back(value.substr(i + 1, end - i - 1));
        i = end;
    }
    return literals;
}

// The secret-named values that the lenient scan finds in text, learnt while
// fewer than most_values_learnt are: each value, and the string literals
// inside a bracketed one. Returns the count of values learnt, learnt before.
std::size_t learn_member_values(KnownSecrets& secrets, std::string_view text, std::size_t learnt) {
    for (const Span& value : secret_member_values(text)) {
        if (learnt == most_values_learnt) return learnt;
        const std::string_view raw = text.substr(value.first, value.second - value.first);
        if (raw.empty() || is_literal(raw)) continue;
        learn_value(secrets, raw);
        ++learnt;
        if (raw.front() != '[' && raw.front() != '{') continue;
        for (std::string_view literal : literals_in(raw)) {
            if (learnt == most_values_learnt) return learnt;
            if (literal.empty() || is_literal(literal)) continue;
            learn_value(secrets, literal);
            ++learnt;
        }
    }
    return learnt;
}

}  // namespace

void learn_readable_reply(KnownSecrets& secrets, const json::Document& document) {
    std::size_t learnt = 0;
    std::vector<std::size_t> pending;  // inside a secret-named member's value
    for (std::size_t object = 0; object < document.entries.size() && learnt < most_values_learnt; ++object) {
        if (document.entries[object].kind != json::Kind::Object) continue;
        std::size_t name = object + 1;
        for (std::uint32_t i = 0; i < document.entries[object].length; ++i, name = document.next(name + 1)) {
            if (!is_secret_name(document.text(name))) continue;
            pending.push_back(name + 1);
            while (!pending.empty() && learnt < most_values_learnt) {
                const std::size_t value = pending.back();
                pending.pop_back();
                const json::Entry& entry = document.entries[value];
                if (entry.kind == json::Kind::String || entry.kind == json::Kind::Number) {
                    const std::string_view text = document.text(value);
                    if (text.empty()) continue;
                    secrets.add_received(text);
                    secrets.add_typed(text);
                    ++learnt;
                } else if (entry.kind == json::Kind::Array) {
                    std::size_t element = value + 1;
                    for (std::uint32_t k = 0; k < entry.length; ++k, element = document.next(element))
                        pending.push_back(element);
                } else if (entry.kind == json::Kind::Object) {
                    std::size_t member = value + 1;
                    for (std::uint32_t k = 0; k < entry.length; ++k, member = document.next(member + 1))
                        pending.push_back(member + 1);
                }
            }
            pending.clear();
        }
    }
    // A string that holds JSON has its secret-named members masked in the
    // display (at any depth of JSON quoted inside it): they are secrets as
    // much as those of the reply, and may be echoed outside it. Each string
    // is read once, so the cost follows the reply.
    for (std::size_t i = 0; i < document.entries.size() && learnt < most_values_learnt; ++i) {
        if (document.entries[i].kind != json::Kind::String) continue;
        const std::string_view text = document.text(i);
        if (holds_json(text)) learnt = learn_member_values(secrets, text, learnt);
    }
}

void learn_unreadable_reply(KnownSecrets& secrets, std::string_view reply_text) {
    learn_member_values(secrets, reply_text, 0);
}

std::string mask_decoding_error(std::string_view error, SecretList known_secrets) {
    constexpr std::string_view character = "invalid character ";
    constexpr std::string_view number = "json: cannot unmarshal number ";
    std::size_t start = 0;
    std::size_t end = std::string_view::npos;
    if (error.starts_with(character)) {
        // The character stands quoted ('x', '\'', '\x01'), then a blank and
        // the context.
        start = character.size();
        end = error.find("' ", start + 1);
        if (end != std::string_view::npos) ++end;
    } else if (error.starts_with(number)) {
        start = number.size();
        end = error.find(" into ", start);
    } else if (error.starts_with("json: cannot unmarshal ") || error == "unexpected end of JSON input") {
        return std::string(error);  // a kind's name and a path: the reader's words alone
    }
    if (end == std::string_view::npos) return mask_secrets(error, known_secrets);
    return std::string(error.substr(0, start)) + mask_secrets(error.substr(start, end - start), known_secrets) +
           std::string(error.substr(end));
}

SignInOutcome authorize(const Say& say, HttpClient& client, std::string_view addr, std::string_view login,
                        std::string_view password, std::string_view apikey, KnownSecrets& secrets) {
    say("— вход (/api/Authorize)");
    json::Value body = json::string_object({{"Login", login}, {"Password", password}});
    std::string url(addr);
    url += "/api/Authorize";  // appended exactly: no slash added or removed
    Exchange exchange = post(client, url, apikey, body);
    // One reading of the reply serves the typed decoding and the display.
    json::ParseResult read = json::parse(exchange.reply);
    SignInDecoding decoding = decode_sign_in(read);

    // Whatever the service sent as a token is a secret from here on, even
    // from a reply that failed to decode, and so is every value under a
    // secret name (a refresh token beside the token, a value of a reply that
    // is not JSON): the service may echo it elsewhere in the same text.
    secrets.add_received(decoding.reply.Data.Token);
    const bool no_reply = exchange.status == no_reply_status;
    if (!no_reply && read.ok) learn_readable_reply(secrets, read.document);
    else if (!no_reply) learn_unreadable_reply(secrets, exchange.reply);
    const SpellingSearch known(secrets.list());

    // Only what came from the service is masked, value by value; the lines'
    // own words never are.
    say("  HTTP %s", {mask_spellings(exchange.status, known)});
    say("  ответ: %s", {no_reply ? mask_peer_text(exchange.reply, exchange.peer_text, known)
                                 : redact(exchange.reply, read, known, exchange.cut || may_be_cut(exchange.reply))});
    if (no_reply) say_system_proxy(say, url, exchange.reply);

    if (!decoding.ok) {
        say("  разобрать ответ не удалось: %v", {mask_decoding_error(decoding.error, secrets.list())});
        return {};
    }
    // The code came from the service too: a value like any other.
    for (const ServiceError& error : decoding.reply.Errors)
        say("  служба отказала: %s %s", {mask_spellings(std::to_string(error.Code), known), mask_spellings(error.Text, known)});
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
