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

// The known secrets prepared for searching many texts.
//
// A secret is found in the text as it stands and in every reading of it that
// decoding steps give, up to most_readings - 1 steps deep: JSON string
// escapes (\uXXXX of either case, surrogate pairs, \/ and the rest), percent
// escapes of either case, HTML character references (&amp; &lt; &gt; &quot;
// &apos;, decimal and hex). The steps follow one chain that undoes every
// family at once and one chain per order of the families that undoes each
// alone while it changes anything, with every family undone alone once more
// beside each step: stacks of these encodings in any order are read so. A
// secret that itself spells an escape or a reference (a backslash, "%41",
// "&lt;") is read exactly in stacks of one family. Readings compare with two lenient rules: a '+' matches a
// blank (percent-encoding's blank), and every byte outside well-formed UTF-8
// matches U+FFFD (what a JSON writer or reader puts for it).
class SpellingSearch {
public:
    explicit SpellingSearch(std::span<const std::string> secrets);

    bool empty() const { return patterns_.empty(); }

    // The bytes of text that spell a secret. With cut, the text ended at a
    // read limit: a beginning of a secret that runs into its end counts too.
    std::vector<Span> find(std::string_view text, bool cut = false) const;

    // Whether some secret could stand in a number literal at all.
    bool any_number_like() const { return number_like_; }

private:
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
    std::vector<Pattern> patterns_;
    bool number_like_ = false;
    bool any_raw_ = false;
};

// The text with each span replaced by the mask; spans that share bytes become
// one mask. A span that starts or ends inside a character of the text takes
// that whole character.
std::string replace_spans(std::string_view text, std::vector<Span> spans);

// The text with every spelling of every secret masked.
std::string mask_spellings(std::string_view text, const SpellingSearch& search, bool cut = false);

}  // namespace tavrolin
