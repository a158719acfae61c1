#include "redact.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "unicode_case.h"

namespace tavrolin {

namespace {

// A member name holding any of these (after folding, without separators)
// names a secret. Lower case, ASCII only.
constexpr std::string_view secret_fragments[] = {
    "token", "password", "passwd", "pwd", "apikey", "secret", "authorization",
};

bool is_separator(char32_t c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

bool is_container(const json::Value& value) {
    return value.kind == json::Kind::Array || value.kind == json::Kind::Object;
}

json::Value mask_value() {
    json::Value masked;
    masked.kind = json::Kind::String;
    masked.text = mask;
    return masked;
}

std::vector<std::string_view> non_empty(std::span<const std::string> known_secrets) {
    std::vector<std::string_view> secrets;
    for (const std::string& secret : known_secrets) {
        if (!secret.empty()) secrets.emplace_back(secret);
    }
    return secrets;
}

// Every occurrence of every secret is found in the text as it came, and
// occurrences that share bytes become one mask: replacing one secret after
// another would leave the part of a second secret that overlaps the first.
void mask_in_place(std::string& text, const std::vector<std::string_view>& secrets) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end)
    for (std::string_view secret : secrets) {
        for (std::size_t found = text.find(secret); found != std::string::npos; found = text.find(secret, found + 1)) {
            spans.emplace_back(found, found + secret.size());
        }
    }
    if (spans.empty()) return;
    std::sort(spans.begin(), spans.end());
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size();) {
        const std::size_t start = spans[i].first;
        std::size_t end = spans[i].second;
        for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
        masked.append(text, copied, start - copied);
        masked += mask;
        copied = end;
    }
    masked.append(text, copied);
    text = std::move(masked);
}

// Masks the known secrets inside every string value and every member name of
// the tree. Both are decoded already, so an escape in the reply cannot hide a
// secret. A masked name is the member's name from here on: the members are
// ordered by the names as shown, and names that become one when masked are
// merged like repeats (the last in reply order stays). Ordering by the hidden
// names instead would tell where the secret sorts among its neighbours, and
// the display would no longer read as ascending names each given once.
// hide has judged the names before (on the names as they came).
void mask_strings(json::Value& root, const std::vector<std::string_view>& secrets) {
    std::vector<json::Value*> pending{&root};
    while (!pending.empty()) {
        json::Value* value = pending.back();
        pending.pop_back();
        if (value->kind == json::Kind::String) mask_in_place(value->text, secrets);
        for (json::Value& element : value->elements) pending.push_back(&element);
        for (json::Member& member : value->members) {
            mask_in_place(member.name, secrets);
            pending.push_back(&member.value);
        }
    }
}

}  // namespace

bool is_secret_name(std::string_view name) {
    // Only ASCII letters can belong to a fragment, so every other character
    // is kept as a byte that matches none.
    // Names are short: fold into a buffer on the stack unless one is not.
    char small[128];
    std::string large;
    if (name.size() > sizeof small) large.resize(name.size());
    char* const folded_start = name.size() > sizeof small ? large.data() : small;
    char* folded_end = folded_start;
    for (std::size_t pos = 0; pos < name.size();) {
        const char c = name[pos];
        char32_t lower;
        if (static_cast<unsigned char>(c) < 0x80) {
            lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;  // the common case, without a table search
            ++pos;
        } else {
            lower = unicode::simple_lower(unicode::next_char(name, pos));
        }
        if (is_separator(lower)) continue;
        *folded_end++ = lower < 0x80 ? static_cast<char>(lower) : '\x80';
    }
    const std::string_view folded(folded_start, static_cast<std::size_t>(folded_end - folded_start));
    return std::any_of(std::begin(secret_fragments), std::end(secret_fragments),
                       [&folded](std::string_view fragment) { return folded.find(fragment) != std::string::npos; });
}

void hide(json::Value& value) {
    std::vector<json::Value*> pending{&value};
    while (!pending.empty()) {
        json::Value* current = pending.back();
        pending.pop_back();
        for (json::Value& element : current->elements) {
            if (is_container(element)) pending.push_back(&element);
        }
        for (json::Member& member : current->members) {
            if (is_secret_name(member.name)) {
                member.value = mask_value();
            } else if (is_container(member.value)) {
                pending.push_back(&member.value);
            }
        }
    }
}

std::string mask_secrets(std::string_view text, std::span<const std::string> known_secrets) {
    std::string masked(text);
    mask_in_place(masked, non_empty(known_secrets));
    return masked;
}

std::string redact(std::string_view reply_text, std::span<const std::string> known_secrets) {
    const std::vector<std::string_view> secrets = non_empty(known_secrets);
    json::ReadResult result = json::read(reply_text);
    if (result.ok && json::numbers_convert(result.value)) {
        hide(result.value);
        if (!secrets.empty()) mask_strings(result.value, secrets);
        std::string display;
        if (json::write_indented(result.value, "  ", "  ", display)) {
            // A secret can still stand where no decoded string is: in a
            // number (a password "1e+300" and a reply holding 1e300), or
            // across a quotation mark, a comma or a line break. There the
            // display is masked as text: a secret never shown is worth more
            // than a display that still reads back as JSON.
            mask_in_place(display, secrets);
            return display;
        }
    }
    // Not JSON: shown as it came, apart from the secrets the caller knows.
    std::string unchanged(reply_text);
    mask_in_place(unchanged, secrets);
    return unchanged;
}

}  // namespace tavrolin
