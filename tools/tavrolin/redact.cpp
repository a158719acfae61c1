#include "redact.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "http_body.h"
#include "text_masking.h"

namespace tavrolin {

namespace {

// Blanks a cut body may have lost at its start when it was trimmed.
constexpr std::size_t cut_slack = 256;

bool is_container(json::Kind kind) { return kind == json::Kind::Array || kind == json::Kind::Object; }

// A number literal as the writer writes it: the part of the literal the
// reader noted, or the shortest digits of its double.
std::string_view written_number(const json::Document& document, const json::Entry& entry, char* room) {
    const std::string_view literal = document.text(entry);
    if (entry.shown != 0) return literal.substr(0, entry.shown);
    double value = 0;
    if (!json::number_to_double(literal, value)) return literal;
    return std::string_view(room, json::format_double(value, room));
}

// The bytes of a string's text to be masked: the spellings of the known
// secrets and, in a string that holds JSON, the values of its secret-named
// members (read leniently, so that JSON quoted inside it, at any depth, is
// masked too). The text is searched as decoded, with all its readings, and
// as the writer writes it, as that stands: the display must not rebuild a
// secret by escaping a text that only resembles it (a password holding "\\"
// echoed with one backslash). Most texts are written as they are: then one
// search decides both forms.
std::vector<Span> spans_to_mask(std::string_view text, const SpellingSearch& search) {
    std::vector<Span> spans;
    if (holds_json(text)) spans = secret_member_values(text);
    if (search.empty()) return spans;
    std::vector<Span> found = search.find(text);
    spans.insert(spans.end(), found.begin(), found.end());
    if (json::written_as_it_is(text)) return spans;
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;
    const std::string written = json::written_contents(text, from, to);
    for (const Span& span : search.find_as_it_stands(written)) spans.emplace_back(from[span.first], to[span.second - 1]);
    return spans;
}

// Masks the known secrets inside every string value, every member name and
// every number of the document, one at a time: the cost follows the
// document, never its display. A masked name is the member's name from here
// on: the members are ordered by the names as shown, and names that become
// one when masked are merged like repeats (the last in reply order stays).
// Ordering by the hidden names instead would tell where the secret sorts
// among its neighbours, and the display would no longer read as ascending
// names each given once. hide has judged the names before (on the names as
// they came). A number that holds a secret is written as the mask.
void mask_values(json::Document& document, const SpellingSearch& search) {
    char room[json::number_room];
    for (std::size_t i = 0; i < document.entries.size(); ++i) {
        json::Entry& entry = document.entries[i];
        if (entry.masked) continue;
        if (entry.kind == json::Kind::String) {
            const std::string_view current = document.text(i);
            std::vector<Span> spans = spans_to_mask(current, search);
            if (spans.empty()) continue;
            document.replace_text(i, replace_spans(current, std::move(spans)));
        } else if (entry.kind == json::Kind::Number && search.any_number_like()) {
            if (!search.find(document.text(entry)).empty() ||
                !search.find(written_number(document, entry, room)).empty())
                entry.masked = true;
        }
    }
}

}  // namespace

namespace {

// The masking rule as a name test: the reader applies it while it reads, hide
// to a document read without it.
class SecretNames final : public json::NameTest {
public:
    bool picks(std::string_view name) override { return is_secret_name(name); }
};

// The display of a reply read and masked already.
std::string show(std::string_view reply_text, json::ParseResult& read, const SpellingSearch& search, bool cut) {
    if (read.ok && read.document.numbers_convert) {
        mask_values(read.document, search);
        std::string display;
        if (json::write_indented(read.document, "  ", "  ", display)) return display;
    }
    // Not JSON: shown as it came, apart from secret-named members and the
    // secrets the caller knows, in whatever spelling.
    return mask_unchanged_text(reply_text, search, cut);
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

std::string mask_secrets(std::string_view text, SecretList known_secrets) {
    const SpellingSearch search(known_secrets);
    return mask_spellings(text, search);
}

bool holds_json(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    if (text[last] != '}' && text[last] != ']') return false;
    const json::ParseResult read = json::parse(text);
    return read.ok;
}

bool may_be_cut(std::string_view reply_text) {
    // The limit counts the body before its blanks at either end are trimmed;
    // a cut body ends where the limit fell, in the middle of its text.
    return reply_text.size() + cut_slack >= reply_limit;
}

std::string redact(std::string_view reply_text, SecretList known_secrets, bool cut) {
    return redact(reply_text, SpellingSearch(known_secrets), cut);
}

std::string redact(std::string_view reply_text, const SpellingSearch& search, bool cut) {
    // Masked while read: one pass less over the document.
    SecretNames names;
    json::ParseResult read = json::parse(reply_text, &names);
    return show(reply_text, read, search, cut);
}

std::string redact(std::string_view reply_text, json::ParseResult& read, SecretList known_secrets, bool cut) {
    return redact(reply_text, read, SpellingSearch(known_secrets), cut);
}

std::string redact(std::string_view reply_text, json::ParseResult& read, const SpellingSearch& search, bool cut) {
    if (read.ok) hide(read.document);
    return show(reply_text, read, search, cut);
}

}  // namespace tavrolin
