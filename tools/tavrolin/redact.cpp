#include "redact.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "text_masking.h"
#include "unicode_case.h"

namespace tavrolin {

namespace {

// A member name holding any of these (after folding, without separators)
// names a secret. Lower case, ASCII only.
constexpr std::string_view secret_fragments[] = {
    "token", "password", "passwd", "pwd", "apikey", "secret", "authorization",
};

bool is_separator(char32_t c) { return c == '_' || c == '-' || c == '.' || c == ' '; }

bool is_container(json::Kind kind) { return kind == json::Kind::Array || kind == json::Kind::Object; }

std::vector<std::string_view> non_empty(std::span<const std::string> known_secrets) {
    std::vector<std::string_view> secrets;
    for (const std::string& secret : known_secrets) {
        if (!secret.empty()) secrets.emplace_back(secret);
    }
    return secrets;
}

// Whether the writer escapes a character of the secret, so that the display
// may spell it otherwise than its bytes.
bool written_escaped(std::string_view secret) {
    for (char c : secret) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') return true;
    }
    return secret.find("\xE2\x80\xA8") != std::string_view::npos || secret.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Masks the known secrets inside every string value and every member name of
// the document. Both are decoded already, so an escape in the reply cannot
// hide a secret. A masked name is the member's name from here on: the
// members are ordered by the names as shown, and names that become one when
// masked are merged like repeats (the last in reply order stays). Ordering by
// the hidden names instead would tell where the secret sorts among its
// neighbours, and the display would no longer read as ascending names each
// given once. hide has judged the names before (on the names as they came).
void mask_strings(json::Document& document, const std::vector<std::string_view>& secrets) {
    std::string text;
    for (std::size_t i = 0; i < document.entries.size(); ++i) {
        if (document.entries[i].kind != json::Kind::String) continue;
        const std::string_view current = document.text(i);
        const bool holds_one = std::any_of(secrets.begin(), secrets.end(), [current](std::string_view secret) {
            return current.find(secret) != std::string_view::npos;
        });
        if (!holds_one) continue;
        text.assign(current);
        mask_bytes(text, secrets);
        document.replace_text(i, text);
    }
}

// The letters a fragment needs, one bit per letter a to z.
constexpr std::uint32_t letters_of(std::string_view text) {
    std::uint32_t letters = 0;
    for (char c : text) letters |= 1u << (c - 'a');
    return letters;
}

// Whether a name of ASCII bytes can hold a fragment at all: most names lack
// a letter of every fragment, and are let go without folding or searching.
// False as well when the name is not ASCII (the full test decides then).
bool ascii_without_fragment(std::string_view name) {
    std::uint32_t letters = 0;
    unsigned char any_high = 0;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        any_high |= byte;
        const unsigned char lower = byte | 0x20;
        if (lower >= 'a' && lower <= 'z') letters |= 1u << (lower - 'a');
    }
    if (any_high & 0x80) return false;
    return std::none_of(std::begin(secret_fragments), std::end(secret_fragments), [letters](std::string_view fragment) {
        const std::uint32_t needed = letters_of(fragment);
        return (letters & needed) == needed;
    });
}

}  // namespace

bool is_secret_name(std::string_view name) {
    if (ascii_without_fragment(name)) return false;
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

namespace {

// The masking rule as a name test: the reader applies it while it reads, hide
// to a document read without it.
class SecretNames final : public json::NameTest {
public:
    bool picks(std::string_view name) override { return is_secret_name(name); }
};

// The display of a reply read and masked already.
std::string show(std::string_view reply_text, json::ParseResult& read, const std::vector<std::string_view>& secrets) {
    if (read.ok && read.document.numbers_convert) {
        if (!secrets.empty()) mask_strings(read.document, secrets);
        std::string display;
        if (json::write_indented(read.document, "  ", "  ", display)) {
            // A secret can still stand where no decoded string is: in a
            // number (a password "1e+300" and a reply holding 1e300), or
            // across a quotation mark, a comma or a line break. There the
            // display is masked as text: a secret never shown is worth more
            // than a display that still reads back as JSON. A secret made of
            // nothing but the writer's own layout (a token of blanks) tells
            // nothing there and is left to the strings.
            std::vector<std::string_view> in_text;
            for (std::string_view secret : secrets) {
                if (secret.find_first_not_of(" \n,:[]{}\"") != std::string_view::npos) in_text.push_back(secret);
            }
            mask_bytes(display, in_text);
            // Only a secret with a character the writer escapes can be
            // spelled otherwise in the display: most need no second look.
            std::vector<std::string_view> escaped;
            std::copy_if(in_text.begin(), in_text.end(), std::back_inserter(escaped), written_escaped);
            mask_spellings(display, escaped);
            return display;
        }
    }
    // Not JSON: shown as it came, apart from secret-named members and the
    // secrets the caller knows, in whatever spelling.
    return mask_unchanged_text(reply_text, secrets);
}

}  // namespace

void hide(json::Document& document) {
    SecretNames names;
    json::ShortNameVerdicts verdicts(names);
    std::vector<std::size_t> pending;
    if (!document.entries.empty()) pending.push_back(0);
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        const json::Entry& container = document.entries[index];
        std::size_t child = index + 1;
        if (container.kind == json::Kind::Array) {
            // One entry per element: no element is an array or object that
            // holds anything (an array of numbers, say), so none needs a visit.
            if (document.next(index) == index + 1 + container.length) continue;
            for (std::uint32_t i = 0; i < container.length; ++i, child = document.next(child)) {
                if (is_container(document.entries[child].kind)) pending.push_back(child);
            }
        } else if (container.kind == json::Kind::Object) {
            for (std::uint32_t i = 0; i < container.length; ++i) {
                const std::size_t value = child + 1;
                const json::Entry& name = document.entries[child];
                if (verdicts.picks(document.text(name), document.head(name))) {
                    document.entries[value].masked = true;  // nothing inside it is visited
                } else if (is_container(document.entries[value].kind)) {
                    pending.push_back(value);
                }
                child = document.next(value);
            }
        }
    }
}

void hide(json::Value& value) {
    json::Document document = json::to_document(value);
    hide(document);
    value = json::to_value(document);
}

std::string mask_secrets(std::string_view text, std::span<const std::string> known_secrets) {
    std::string masked(text);
    mask_spellings(masked, non_empty(known_secrets));
    return masked;
}

std::string redact(std::string_view reply_text, std::span<const std::string> known_secrets) {
    // Masked while read: one pass less over the document.
    SecretNames names;
    json::ParseResult read = json::parse(reply_text, &names);
    return show(reply_text, read, non_empty(known_secrets));
}

std::string redact(std::string_view reply_text, json::ParseResult& read, std::span<const std::string> known_secrets) {
    if (read.ok) hide(read.document);
    return show(reply_text, read, non_empty(known_secrets));
}

}  // namespace tavrolin
