#include "secret_spellings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text_escapes.h"
#include "utf8.h"

namespace tavrolin {

namespace {

// The compared form puts this byte for U+FFFD and for every byte outside
// well-formed UTF-8; it never begins a well-formed sequence itself.
constexpr char unreadable = '\xFF';

// A reading of the text: its bytes, and for each byte the bytes [from, to) of
// the original text it came from.
struct Reading {
    std::string bytes;
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;

    void clear() {
        bytes.clear();
        from.clear();
        to.clear();
    }
    void put(std::string_view piece, std::uint32_t origin_from, std::uint32_t origin_to) {
        for (char c : piece) {
            bytes += c;
            from.push_back(origin_from);
            to.push_back(origin_to);
        }
    }
};

// A JSON escape at text[at] (a backslash): its length and the code point or
// byte it stands for; 0 when none begins there.
std::size_t json_escape(std::string_view text, std::size_t at, std::string& piece) {
    if (at + 1 >= text.size()) return 0;
    if (const char simple = json_simple_escape(text[at + 1]); simple != 0) {
        piece.assign(1, simple);
        return 2;
    }
    std::uint32_t unit = 0;
    // A byte as \xNN, as many languages write one (and this program quotes).
    if (text[at + 1] == 'x') {
        if (!read_hex(text, at + 2, 2, unit)) return 0;
        piece.assign(1, static_cast<char>(unit));
        return 4;
    }
    // A code point as \u{X} to \u{XXXXXX} (JavaScript, Rust, Swift).
    if (text[at + 1] == 'u' && at + 2 < text.size() && text[at + 2] == '{') {
        std::size_t end = at + 3;
        while (end < text.size() && end < at + 9 && hex_digit(text[end]) >= 0) ++end;
        if (end == at + 3 || end >= text.size() || text[end] != '}') return 0;
        read_hex(text, at + 3, end - at - 3, unit);
        piece.clear();
        utf8::append(piece, unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
        return end + 1 - at;
    }
    if (text[at + 1] != 'u' || !read_hex(text, at + 2, 4, unit)) return 0;
    std::size_t length = 6;
    char32_t code_point = unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        // A high surrogate joins a directly following escaped low one; any
        // other surrogate is U+FFFD, as a reader takes it.
        std::uint32_t low = 0;
        const std::size_t next = at + 6;
        if (unit <= 0xDBFF && next + 1 < text.size() && text[next] == '\\' && text[next + 1] == 'u' &&
            read_hex(text, next + 2, 4, low) && low >= 0xDC00 && low <= 0xDFFF) {
            code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            length = 12;
        } else {
            code_point = 0xFFFD;
        }
    }
    piece.clear();
    utf8::append(piece, code_point);
    return length;
}

// A percent escape at text[at] ('%'): its length and its byte or character,
// or 0.
std::size_t percent_escape(std::string_view text, std::size_t at, std::string& piece) {
    if (at + 2 >= text.size()) return 0;
    // %uXXXX, as JavaScript's escape() writes a character beyond Latin-1.
    if (std::uint32_t unit = 0; text[at + 1] == 'u' && read_hex(text, at + 2, 4, unit)) {
        piece.clear();
        utf8::append(piece, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        return 6;
    }
    const int high = hex_digit(text[at + 1]);
    const int low = hex_digit(text[at + 2]);
    if (high < 0 || low < 0) return 0;
    piece.assign(1, static_cast<char>(high << 4 | low));
    return 3;
}

// An HTML character reference at text[at] ('&'), with its semicolon: its
// length and its character, or 0.
std::size_t html_reference(std::string_view text, std::size_t at, std::string& piece) {
    struct Named {
        std::string_view name;
        std::string_view c;
    };
    // The named references of HTML for ASCII punctuation, and the blanks.
    static constexpr Named named[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
        {"&AMP;", "&"}, {"&LT;", "<"}, {"&GT;", ">"}, {"&QUOT;", "\""},
        {"&excl;", "!"}, {"&num;", "#"}, {"&dollar;", "$"}, {"&percnt;", "%"}, {"&lpar;", "("},
        {"&rpar;", ")"}, {"&ast;", "*"}, {"&midast;", "*"}, {"&plus;", "+"}, {"&comma;", ","},
        {"&period;", "."}, {"&sol;", "/"}, {"&colon;", ":"}, {"&semi;", ";"}, {"&equals;", "="},
        {"&quest;", "?"}, {"&commat;", "@"}, {"&lsqb;", "["}, {"&lbrack;", "["}, {"&bsol;", "\\"},
        {"&rsqb;", "]"}, {"&rbrack;", "]"}, {"&Hat;", "^"}, {"&lowbar;", "_"}, {"&UnderBar;", "_"},
        {"&grave;", "`"}, {"&DiacriticalGrave;", "`"}, {"&lcub;", "{"}, {"&lbrace;", "{"},
        {"&verbar;", "|"}, {"&vert;", "|"}, {"&VerticalLine;", "|"}, {"&rcub;", "}"}, {"&rbrace;", "}"},
        {"&Tab;", "\t"}, {"&NewLine;", "\n"}, {"&nbsp;", "\xC2\xA0"}, {"&NonBreakingSpace;", "\xC2\xA0"},
    };
    const std::string_view rest = text.substr(at);
    if (rest.size() > 1 && rest[1] != '#') {
        for (const Named& n : named) {
            if (rest.starts_with(n.name)) {
                piece.assign(n.c);
                return n.name.size();
            }
        }
        return 0;
    }
    if (rest.size() < 4 || rest[1] != '#') return 0;
    const bool hex = rest[2] == 'x' || rest[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    const std::size_t digits_start = i;
    std::uint32_t value = 0;
    // At most eight digits: enough for any code point with leading zeros.
    for (; i < rest.size() && i < digits_start + 8; ++i) {
        const int digit = hex ? hex_digit(rest[i]) : (rest[i] >= '0' && rest[i] <= '9' ? rest[i] - '0' : -1);
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (i == digits_start) return 0;
    // Browsers read a numeric reference without its semicolon too.
    const bool semicolon = i < rest.size() && rest[i] == ';';
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    piece.clear();
    utf8::append(piece, value);
    return semicolon ? i + 1 : i;
}

// The families of spellings, as bits: one decoding step undoes those given.
constexpr unsigned json_family = 1, percent_family = 2, html_family = 4;
constexpr unsigned all_families = json_family | percent_family | html_family;

unsigned family_of(char c) {
    switch (c) {
        case '\\': return json_family;
        case '%': return percent_family;
        case '&': return html_family;
        default: return 0;
    }
}

// One decoding step: every JSON escape, percent escape and HTML reference of
// the given families in the reading is replaced by what it stands for; a
// byte that begins none stands for itself. False when nothing was replaced.
bool decode_step(const Reading& in, Reading& out, unsigned families) {
    out.clear();
    const std::string_view text(in.bytes);
    std::string piece;
    bool changed = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        switch (family_of(text[i]) & families) {
            case json_family: length = json_escape(text, i, piece); break;
            case percent_family: length = percent_escape(text, i, piece); break;
            case html_family: length = html_reference(text, i, piece); break;
            default: break;
        }
        if (length == 0) {
            out.bytes += text[i];
            out.from.push_back(in.from[i]);
            out.to.push_back(in.to[i]);
            ++i;
            continue;
        }
        out.put(piece, in.from[i], in.to[i + length - 1]);
        changed = true;
        i += length;
    }
    return changed;
}

// The families whose constructs may begin somewhere in the text.
unsigned families_in(std::string_view text) {
    unsigned families = 0;
    for (char c : text) families |= family_of(c);
    return families;
}

// Whether a text's only reading is itself and its compared form differs from
// it at most by '+' for a blank: no byte begins an escape, a reference or a
// percent escape (a '%' before a blank, a '&' before a blank begin none), and
// it is well-formed UTF-8 without U+FFFD.
bool read_as_they_stand(std::string_view text) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    std::string piece;
    for (const unsigned char* p = begin; p != end;) {
        if (*p < 0x80) {
            const auto at = static_cast<std::size_t>(p - begin);
            if ((*p == '\\' && json_escape(text, at, piece) != 0) || (*p == '%' && percent_escape(text, at, piece) != 0) ||
                (*p == '&' && html_reference(text, at, piece) != 0))
                return false;
            ++p;
            continue;
        }
        const std::size_t length = utf8::sequence_length(p, end);
        if (length == 0 || (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD)) return false;
        p += length;
    }
    return true;
}

// The compared form of a text: '+' as a blank, U+FFFD and every byte outside
// well-formed UTF-8 as the unreadable byte. Appends to out.
template <class Put>
void compared_form(std::string_view text, Put put) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            put(c == '+' ? ' ' : static_cast<char>(c), i, i + 1);
            ++i;
            continue;
        }
        const std::size_t length = utf8::sequence_length(begin + i, end);
        if (length == 0) {
            put(unreadable, i, i + 1);
            ++i;
        } else if (text.substr(i, length) == "\xEF\xBF\xBD") {
            put(unreadable, i, i + length);
            i += length;
        } else {
            for (std::size_t k = 0; k < length; ++k) put(text[i + k], i, i + length);
            i += length;
        }
    }
}

void compare_reading(const Reading& in, Reading& out) {
    out.clear();
    compared_form(in.bytes, [&](char c, std::size_t from, std::size_t to) {
        out.bytes += c;
        out.from.push_back(in.from[from]);
        out.to.push_back(in.to[to - 1]);
    });
}

std::string compared_secret(std::string_view secret) {
    std::string out;
    compared_form(secret, [&out](char c, std::size_t, std::size_t) { out += c; });
    return out;
}

// Characters in the compared form: the unreadable byte counts as one.
std::size_t count_characters(std::string_view bytes) {
    std::size_t count = 0;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 || byte >= 0xC0) ++count;
    }
    return count;
}

// Bytes in the first n characters of a compared form.
std::size_t bytes_of_characters(std::string_view bytes, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80 || byte >= 0xC0) {
            if (count == n) return i;
            ++count;
        }
    }
    return bytes.size();
}

// Letters and digits: ASCII ones, and every character from U+00C0 on outside
// the blocks of punctuation and symbols (the scripts' letters and digits).
bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
    if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
    if (c >= 0xFE30 && c <= 0xFE4F) return false;
    if (c >= 0xFF00 && c <= 0xFF0F) return false;  // fullwidth punctuation
    if (c >= 0xFFF0) return false;
    return true;
}

// Whether a letter or digit ends right before at in the compared bytes.
bool letter_before(std::string_view bytes, std::size_t at) {
    if (at == 0) return false;
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    if (utf8::decode(bytes, start, c) != at - start) return false;
    return is_letter_or_digit(c);
}

bool letter_at(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return false;
    char32_t c = 0;
    if (utf8::decode(bytes, at, c) == 0) return false;
    return is_letter_or_digit(c);
}

bool number_character(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == ' ';
}

std::vector<std::uint32_t> prefix_function(std::string_view p) {
    std::vector<std::uint32_t> fail(p.size(), 0);
    for (std::size_t i = 1, k = 0; i < p.size(); ++i) {
        while (k > 0 && p[i] != p[k]) k = fail[k - 1];
        if (p[i] == p[k]) ++k;
        fail[i] = static_cast<std::uint32_t>(k);
    }
    return fail;
}

}  // namespace

SpellingSearch::SpellingSearch(SecretList secrets) {
    for (std::size_t index = 0; index < secrets.values.size(); ++index) {
        const std::string& secret = secrets.values[index];
        if (secret.empty()) continue;
        Pattern pattern;
        pattern.bytes = compared_secret(secret);
        const std::string_view p(pattern.bytes);
        if (std::any_of(patterns_.begin(), patterns_.end(), [p, &secret](const Pattern& other) {
                return other.bytes == p && (other.raw.empty() ? other.bytes : other.raw) == secret;
            }))
            continue;
        pattern.characters = count_characters(p);
        pattern.whole_word = pattern.characters < short_secret_characters;
        pattern.cut_bytes = bytes_of_characters(p, cut_prefix_characters);
        pattern.fail = prefix_function(p);
        // A secret cut inside a character, or holding '+', may stand in a
        // text whose compared form differs from its own (the cut character
        // completed by the byte after it): its own bytes are searched too.
        if (pattern.bytes != secret) {
            pattern.raw = secret;
            pattern.raw_fail = prefix_function(secret);
            // The secret's bytes that give the compared form's shortest
            // masked beginning.
            std::size_t compared_count = 0;
            compared_form(secret, [&](char, std::size_t, std::size_t to) {
                if (compared_count++ < pattern.cut_bytes) pattern.raw_cut_bytes = to;
            });
            any_raw_ = true;
        }
        number_like_ = number_like_ || std::all_of(p.begin(), p.end(), number_character);
        add_needles(secret, pattern, index < secrets.pieces_from.size() ? secrets.pieces_from[index] : 0);
        patterns_.push_back(std::move(pattern));
    }
    build_automaton();
}

namespace {

// How the automaton reads a byte: ASCII letters in lower case, '+' as the
// blank it may stand for; every other byte as it is.
constexpr std::array<unsigned char, 256> automaton_byte = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    table['+'] = ' ';
    return table;
}();

std::string automaton_form(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(automaton_byte[static_cast<unsigned char>(c)]);
    return out;
}

}  // namespace

void SpellingSearch::add_needles(const std::string& secret, const Pattern& pattern, std::uint32_t pieces_from) {
    // The pieces: every run of piece_characters characters of the compared
    // form that reaches pieces_from, from its first characters on.
    const std::string_view p(pattern.bytes);
    std::vector<std::size_t> starts;  // byte offset of each character
    for (std::size_t i = 0; i < p.size() && starts.size() < most_piece_source_characters; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        if (byte < 0x80 || byte >= 0xC0) starts.push_back(i);
    }
    const bool all_characters = starts.size() == pattern.characters;
    bool covered = all_characters && pieces_from == 0;
    if (pattern.characters >= piece_characters) {
        starts.push_back(all_characters ? p.size() : bytes_of_characters(p, starts.size()));
        const std::size_t first = pieces_from >= piece_characters ? pieces_from - (piece_characters - 1) : 0;
        for (std::size_t s = first; s + piece_characters < starts.size(); ++s) {
            // A blank at either end is the secret's edge as typed, not a
            // character of it: the form without blanks has the pieces.
            const char head = p[starts[s]];
            const char tail = p[starts[s + piece_characters] - 1];
            if (head == ' ' || head == '\t' || tail == ' ' || tail == '\t') {
                covered = false;
                continue;
            }
            Needle piece;
            piece.bytes = automaton_form(p.substr(starts[s], starts[s + piece_characters] - starts[s]));
            number_like_ = number_like_ || std::all_of(piece.bytes.begin(), piece.bytes.end(), number_character);
            needles_.push_back(std::move(piece));
        }
    }
    // The whole secret where the pieces do not cover it: a short secret, a
    // derived form's beginning, a secret longer than the pieces reach, one
    // with blanks.
    if (pattern.characters < piece_characters || !covered) {
        needles_.push_back({automaton_form(p), Needle::Kind::compared, pattern.bytes, pattern.whole_word});
    }
    if (!pattern.raw.empty()) needles_.push_back({automaton_form(secret), Needle::Kind::raw, secret, pattern.whole_word});
}

// Aho-Corasick over the needles, made a table over the classes of bytes the
// needles hold (every other byte is one class).
void SpellingSearch::build_automaton() {
    if (needles_.empty()) return;
    for (const Needle& needle : needles_) {
        for (char c : needle.bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (class_of_[byte] == 0) class_of_[byte] = static_cast<std::uint8_t>(classes_++);
        }
    }
    // Bytes the automaton folds read as what they fold to.
    for (int c = 0; c < 256; ++c) class_of_[c] = class_of_[automaton_byte[c]];
    // The trie, with each needle at the state its bytes end in.
    // Its states are the distinct beginnings of the needles: counted from
    // the sorted needles first, so that the table is allocated once, exactly.
    std::vector<std::string_view> sorted;
    for (const Needle& needle : needles_) sorted.push_back(needle.bytes);
    std::sort(sorted.begin(), sorted.end());
    std::size_t state_count = 1;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        std::size_t shared = 0;
        if (i > 0) {
            while (shared < sorted[i].size() && shared < sorted[i - 1].size() && sorted[i][shared] == sorted[i - 1][shared])
                ++shared;
        }
        state_count += sorted[i].size() - shared;
    }
    std::vector<std::uint32_t> goto_table(classes_, 0);
    goto_table.reserve(state_count * classes_);
    std::vector<std::vector<std::uint32_t>> ends(1);
    ends.reserve(state_count);
    for (std::uint32_t id = 0; id < needles_.size(); ++id) {
        std::uint32_t state = 0;
        for (char c : needles_[id].bytes) {
            const std::uint32_t column = class_of_[static_cast<unsigned char>(c)];
            std::uint32_t& target = goto_table[state * classes_ + column];
            if (target == 0) {
                target = static_cast<std::uint32_t>(ends.size());
                ends.emplace_back();
                goto_table.resize(goto_table.size() + classes_, 0);
            }
            state = goto_table[state * classes_ + column];
        }
        // A piece met before (the same secret in another form) ends here already.
        const bool known = needles_[id].kind == Needle::Kind::piece &&
                           std::any_of(ends[state].begin(), ends[state].end(), [this](std::uint32_t other) {
                               return needles_[other].kind == Needle::Kind::piece;
                           });
        if (!known) ends[state].push_back(id);
    }
    // Breadth first: each state's failure state is done before it, so the
    // missing moves are filled from there and the needles ending in a suffix
    // are added to its own.
    const std::size_t states = ends.size();
    std::vector<std::uint32_t> failure(states, 0);
    std::vector<std::uint32_t> order;
    order.reserve(states);
    for (std::uint32_t column = 0; column < classes_; ++column) {
        if (const std::uint32_t child = goto_table[column]; child != 0) order.push_back(child);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t state = order[k];
        const std::vector<std::uint32_t>& inherited = ends[failure[state]];
        ends[state].insert(ends[state].end(), inherited.begin(), inherited.end());
        for (std::uint32_t column = 0; column < classes_; ++column) {
            std::uint32_t& target = goto_table[state * classes_ + column];
            const std::uint32_t fallback = goto_table[failure[state] * classes_ + column];
            if (target == 0) {
                target = fallback;
            } else {
                failure[target] = fallback;
                order.push_back(target);
            }
        }
    }
    // Each move holds the row of the state it leads to, and a flag when a
    // needle ends there: the loop over a text then makes one load a byte.
    for (std::uint32_t& target : goto_table) {
        target = target * classes_ | (ends[target].empty() ? 0 : has_needles);
    }
    next_ = std::move(goto_table);
    out_begin_.assign(states + 1, 0);
    for (std::size_t state = 0; state < states; ++state) {
        out_begin_[state + 1] = out_begin_[state] + static_cast<std::uint32_t>(ends[state].size());
        outputs_.insert(outputs_.end(), ends[state].begin(), ends[state].end());
    }
}

template <class From, class To>
void SpellingSearch::run_automaton(std::string_view bytes, From from, To to, std::vector<Span>& spans) const {
    if (next_.empty()) return;
    const std::uint32_t* const next = next_.data();
    std::uint32_t row = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t move = next[row + class_of_[static_cast<unsigned char>(bytes[i])]];
        row = move & ~has_needles;
        if ((move & has_needles) == 0) continue;
        const std::uint32_t state = row / classes_;
        const std::uint32_t begin = out_begin_[state];
        const std::uint32_t end = out_begin_[state + 1];
        for (std::uint32_t k = begin; k < end; ++k) {
            const Needle& needle = needles_[outputs_[k]];
            const std::size_t length = needle.bytes.size();
            const std::size_t start = i + 1 - length;
            if (needle.kind != Needle::Kind::piece) {
                // Compared: the text as the compared form has it ('+' as a
                // blank); raw: the bytes themselves.
                bool same = true;
                for (std::size_t j = 0; j < length && same; ++j) {
                    const char c = bytes[start + j];
                    same = (needle.kind == Needle::Kind::compared && c == '+' ? ' ' : c) == needle.exact[j];
                }
                if (!same) continue;
                if (needle.whole_word && (letter_before(bytes, start) || letter_at(bytes, i + 1))) continue;
            }
            // The pieces of a longer run overlap one another: one span for them.
            const Span found{from(start), to(i)};
            if (!spans.empty() && spans.back().first <= found.first && found.first < spans.back().second) {
                spans.back().second = std::max(spans.back().second, found.second);
            } else {
                spans.push_back(found);
            }
        }
    }
}

std::vector<Span> SpellingSearch::find(std::string_view text, bool cut) const { return search(text, cut, true); }

std::vector<Span> SpellingSearch::find_as_it_stands(std::string_view text) const { return search(text, false, false); }

std::vector<Span> SpellingSearch::search(std::string_view text, bool cut, bool readings) const {
    std::vector<Span> spans;
    if (patterns_.empty() || text.empty()) return spans;
    // The states of the last few positions, for a beginning cut by the limit
    // behind which an escape or a character was cut as well.
    constexpr std::size_t tail = 13;
    std::uint32_t states[tail + 1];
    // A reading against the compared forms of the secrets (raw: against the
    // secrets' own bytes, for those whose bytes differ: a secret that begins
    // or ends inside a character may stand where its compared form does not).
    // reading may be nullptr: then the text itself, each byte its own origin.
    auto search = [&](const Reading* reading, bool raw) {
        const std::string_view bytes = reading != nullptr ? std::string_view(reading->bytes) : text;
        auto from = [reading](std::size_t i) { return reading != nullptr ? reading->from[i] : i; };
        auto to = [reading](std::size_t i) { return reading != nullptr ? reading->to[i] : i + 1; };
        const std::size_t n = bytes.size();
        // The automaton finds the pieces and the whole secrets they do not
        // cover in a compared reading in one pass; the secrets' own bytes,
        // and the beginnings at a cut, which need the state at each place,
        // are searched one secret at a time.
        if (!raw) run_automaton(bytes, from, to, spans);
        for (const Pattern& pattern : patterns_) {
            if (raw && pattern.raw.empty()) continue;
            if (!raw && !cut) continue;
            const std::string_view p(raw ? pattern.raw : pattern.bytes);
            const std::vector<std::uint32_t>& fail = raw ? pattern.raw_fail : pattern.fail;
            const std::size_t m = p.size();
            const std::size_t tail_start = n > tail ? n - tail : 0;
            std::size_t q = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (i >= tail_start) states[i - tail_start] = static_cast<std::uint32_t>(q);
                while (q > 0 && bytes[i] != p[q]) q = fail[q - 1];
                if (bytes[i] == p[q]) ++q;
                if (q == m) {
                    const std::size_t start = i + 1 - m;
                    if (!pattern.whole_word || (!letter_before(bytes, start) && !letter_at(bytes, i + 1)))
                        spans.emplace_back(from(start), to(i));
                    q = fail[q - 1];
                }
            }
            states[n - tail_start] = static_cast<std::uint32_t>(q);
            if (!cut || pattern.characters < cut_prefix_characters) continue;
            if (raw) {
                // The secret's own bytes running into the end: its first byte
                // may complete a character the text began, so that no
                // compared form holds the beginning.
                if (q >= pattern.raw_cut_bytes && q > 0 && q < m && !(pattern.whole_word && letter_before(bytes, n - q)))
                    spans.emplace_back(from(n - q), text.size());
                continue;
            }
            // Where the text may have been cut: at its end, at an escape or
            // reference left open there, or before the bytes of a cut character.
            std::size_t best_end = 0;
            std::size_t best = 0;
            for (std::size_t k = n + 1; k-- > tail_start;) {
                const bool candidate = k == n || family_of(bytes[k]) != 0 ||
                                       (n - k <= 3 && bytes.substr(k).find_first_not_of(unreadable) == std::string_view::npos);
                if (!candidate) continue;
                const std::size_t state = states[k - tail_start];
                if (state >= pattern.cut_bytes && state > best && state < m) {
                    best = state;
                    best_end = k;
                }
            }
            if (best > 0 && !(pattern.whole_word && letter_before(bytes, best_end - best)))
                spans.emplace_back(from(best_end - best), text.size());
        }
    };
    // Finds that share bytes become one mask anyway: merging them whenever
    // they outnumber a quarter of the text's bytes keeps the list small,
    // however many readings find the same secret again.
    auto compact = [&spans, &text] {
        if (spans.size() <= text.size() / 4 + 64) return;
        std::sort(spans.begin(), spans.end());
        std::size_t kept = 0;
        for (const Span& span : spans) {
            if (kept > 0 && span.first < spans[kept - 1].second) {
                spans[kept - 1].second = std::max(spans[kept - 1].second, span.second);
            } else {
                spans[kept++] = span;
            }
        }
        spans.resize(kept);
    };
    Reading compared;
    // Each reading is searched in its compared form, and as it is for the
    // secrets whose own bytes differ from theirs.
    auto search_both = [&](const Reading& reading) {
        compare_reading(reading, compared);
        search(&compared, false);
        if (any_raw_) search(&reading, true);
        compact();
    };
    // Most texts hold no escape, no reference and nothing the compared form
    // changes but '+': their only reading is themselves, and one pass of the
    // automaton decides them.
    if (!cut && read_as_they_stand(text)) {
        run_automaton(text, [](std::size_t i) { return i; }, [](std::size_t i) { return i + 1; }, spans);
        return spans;
    }

    Reading first;
    first.bytes.assign(text);
    first.from.resize(text.size());
    first.to.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        first.from[i] = static_cast<std::uint32_t>(i);
        first.to[i] = static_cast<std::uint32_t>(i + 1);
    }
    search_both(first);
    if (!readings) return spans;
    // Decoding every family at once reads stacks in any order, but a layer
    // undone too early can make bytes that an outer layer then reads as its
    // own (a percent-encoded backslash inside JSON escaped again and again,
    // a backslash before a secret in a page that was never JSON). So besides
    // the chain of combined steps, a chain for each order of the families
    // present undoes one family alone for as long as it changes anything,
    // then the next, round and round; and from every reading of a chain,
    // each family is undone alone once more and searched. At most seven
    // chains of most_readings readings, each with three side readings.
    const unsigned present = families_in(first.bytes);
    if (present == 0) return spans;
    Reading reading;
    Reading decoded;
    Reading side;
    constexpr unsigned orders[][3] = {
        {all_families, all_families, all_families},
        {json_family, percent_family, html_family}, {json_family, html_family, percent_family},
        {percent_family, json_family, html_family}, {percent_family, html_family, json_family},
        {html_family, json_family, percent_family}, {html_family, percent_family, json_family},
    };
    for (const auto& order : orders) {
        if ((order[0] & present) == 0) continue;
        const Reading* current = &first;
        std::size_t at = 0;  // the family of the order now undone
        for (int level = 1; level < most_readings; ++level) {
            bool changed = false;
            for (std::size_t tried = 0; tried < 3 && !changed; ++tried) {
                changed = decode_step(*current, decoded, order[at]);
                if (!changed) at = (at + 1) % 3;
            }
            if (!changed) break;
            for (const unsigned alone : {json_family, percent_family, html_family}) {
                if (order[at] == alone || (families_in(current->bytes) & ~alone) == 0) continue;
                if (decode_step(*current, side, alone)) search_both(side);
            }
            std::swap(reading, decoded);
            search_both(reading);
            current = &reading;
        }
    }
    return spans;
}

namespace {

// Where the well-formed character that holds text[at] starts: at itself
// unless at falls inside a multi-byte sequence.
std::size_t character_start(std::string_view text, std::size_t at) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const unsigned char c = begin[at - back];
        if (c < 0x80) break;
        if (c >= 0xC0) return utf8::sequence_length(begin + at - back, begin + text.size()) > back ? at - back : at;
    }
    return at;
}

// The span grown to whole characters of the text: a mask that took half of
// one would leave its other half to join what stands beside it, and the shown
// text would read otherwise than the text the search judged.
Span whole_characters(std::string_view text, Span span) {
    span.first = character_start(text, span.first);
    if (span.second < text.size()) {
        const std::size_t start = character_start(text, span.second);
        if (start < span.second) {
            const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
            span.second = start + utf8::sequence_length(begin + start, begin + text.size());
        }
    }
    return span;
}

}  // namespace

std::string replace_spans(std::string_view text, std::vector<Span> spans) {
    for (Span& span : spans) span = whole_characters(text, span);
    std::sort(spans.begin(), spans.end());
    std::string masked;
    masked.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size();) {
        const std::size_t start = std::max(spans[i].first, copied);
        std::size_t end = spans[i].second;
        for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
        masked.append(text.substr(copied, start - copied));
        masked += mask;
        copied = std::max(end, copied);
    }
    masked.append(text.substr(copied));
    return masked;
}

std::string mask_spellings(std::string_view text, const SpellingSearch& search, bool cut) {
    std::vector<Span> spans = search.find(text, cut);
    if (spans.empty()) return std::string(text);
    return replace_spans(text, std::move(spans));
}

}  // namespace tavrolin
