// Finding known secrets in text in every spelling a service commonly gives a
// value it echoes: the masking engine under the display and the report lines.
// Pure functions of the text and the secrets; nothing here can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin {

// The mask that takes the place of a hidden value: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr std::string_view mask = "\xE2\x80\xA6";

// [start, end) of bytes to be masked.
using Span = std::pair<std::size_t, std::size_t>;

// How many readings of a text are searched: the text and up to this many
// decodings of it. A bound keeps the cost linear in the text; sixteen levels
// of quoting is far more than any service nests.
inline constexpr int most_readings = 17;

// Secrets shorter than this many characters are found only as a whole word:
// no letter or digit right before or after them.
inline constexpr std::size_t short_secret_characters = 6;

// A beginning of a secret at least this many characters long that runs into
// the end of a cut text is masked.
inline constexpr std::size_t cut_prefix_characters = 4;

// A secret of at least this many characters is found by any run of this many
// of its consecutive characters too (ASCII letters in either case): a
// service's mangled echo (a tail cut off, a character spelled in a way no
// reading undoes, the text upper-cased) leaves most of it readable otherwise.
inline constexpr std::size_t piece_characters = 8;

// Pieces are taken from the first this many characters of a secret: the
// automaton that finds them stays small whatever a service sent as a token.
inline constexpr std::size_t most_piece_source_characters = 1024;

// The secrets to search for. pieces_from: for each value, the first character
// a piece must reach into (a derived form such as Basic credentials begins
// with characters that depend on the user name alone); empty: 0 for every
// value.
struct SecretList {
    std::span<const std::string> values;
    std::span<const std::uint32_t> pieces_from;

    SecretList() = default;
    SecretList(std::span<const std::string> secrets, std::span<const std::uint32_t> from = {})
        : values(secrets), pieces_from(from) {}
    SecretList(const std::vector<std::string>& secrets) : values(secrets) {}
};

// The known secrets prepared for searching many texts.
//
// A text that holds no byte that begins an escape, a reference or a percent
// escape (and no U+FFFD or byte outside UTF-8) can only hold a secret as it
// stands: one pass of one automaton over the pieces of every secret and the
// secrets the pieces do not cover decides it. Every other text is read as
// follows, and each reading goes through the same automaton for the pieces.
//
// A secret is found in the text as it stands and in every reading of it that
// decoding steps give, up to most_readings - 1 steps deep: JSON string
// escapes (\uXXXX of either case, surrogate pairs, \/ and the rest, and the
// \xNN and \u{X..} of other languages), percent escapes of either case and
// %uXXXX, HTML character references (the named ones of ASCII punctuation such
// as &amp; &apos; &commat; &sol;, decimal and hex). The steps follow one chain that undoes every
// family at once and one chain per order of the families that undoes each
// alone while it changes anything, with every family undone alone once more
// beside each step: stacks of these encodings in any order are read so. A
// secret that itself spells an escape or a reference (a backslash, "%41",
// "&lt;") is read exactly in stacks of one family. Readings compare with two lenient rules: a '+' matches a
// blank (percent-encoding's blank), and every byte outside well-formed UTF-8
// matches U+FFFD (what a JSON writer or reader puts for it).
class SpellingSearch {
public:
    explicit SpellingSearch(SecretList secrets);

    bool empty() const { return patterns_.empty(); }

    // The bytes of text that spell a secret. With cut, the text ended at a
    // read limit: a beginning of a secret that runs into its end counts too.
    std::vector<Span> find(std::string_view text, bool cut = false) const;

    // The bytes of text that spell a secret as the text stands, no reading
    // of it searched: what a writer put out is judged as a reader sees it.
    std::vector<Span> find_as_it_stands(std::string_view text) const;

    // Whether some secret could stand in a number literal at all.
    bool any_number_like() const { return number_like_; }

private:
    std::vector<Span> search(std::string_view text, bool cut, bool readings) const;

    struct Pattern {
        std::string bytes;                // the compared form
        std::vector<std::uint32_t> fail;  // the prefix function of bytes
        std::string raw;                  // the secret's own bytes, when they differ from bytes
        std::vector<std::uint32_t> raw_fail;
        std::size_t raw_cut_bytes = 0;    // cut_bytes in the secret's own bytes
        std::size_t characters = 0;
        std::size_t cut_bytes = 0;        // bytes in the shortest beginning the cut rule masks
        bool whole_word = false;
    };
    // What the automaton finds: a piece (masked wherever it stands), or a
    // whole secret the pieces do not cover, checked byte for byte where found
    // (exact: compared against the compared form, raw: the secret's own bytes).
    struct Needle {
        std::string bytes;  // as the automaton reads it: ASCII letters in lower case, '+' as a blank
        enum class Kind : std::uint8_t { piece, compared, raw } kind = Kind::piece;
        std::string exact;  // compared and raw: the bytes the text must hold
        bool whole_word = false;
    };
    void add_needles(const std::string& secret, const Pattern& pattern, std::uint32_t pieces_from);
    void build_automaton();
    // Runs the automaton over bytes (a text as it stands, or a compared
    // reading); what it finds goes to spans through from/to.
    template <class From, class To>
    void run_automaton(std::string_view bytes, From from, To to, std::vector<Span>& spans) const;

    std::vector<Pattern> patterns_;
    bool number_like_ = false;
    bool any_raw_ = false;
    std::vector<Needle> needles_;
    std::uint8_t class_of_[256] = {};       // byte -> column of the table; 0 for bytes no needle holds
    std::uint32_t classes_ = 1;
    // state * classes_ + class -> the next state * classes_, with has_needles
    // set when a needle ends in that state.
    static constexpr std::uint32_t has_needles = 0x80000000u;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> out_begin_;  // state -> its needles in outputs_, up to out_begin_[state + 1]
    std::vector<std::uint32_t> outputs_;
};

// The text with each span replaced by the mask; spans that share bytes become
// one mask. A span that starts or ends inside a character of the text takes
// that whole character.
std::string replace_spans(std::string_view text, std::vector<Span> spans);

// The text with every spelling of every secret masked.
std::string mask_spellings(std::string_view text, const SpellingSearch& search, bool cut = false);

}  // namespace tavrolin
