// Masking of text shown as it came (a reply that is not JSON, a failure text,
// a message about a reply): every spelling of a known secret, and the values
// of secret-named members found by a lenient reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin {

// [start, end) of bytes to be masked.
using Span = std::pair<std::size_t, std::size_t>;

// The text with each span replaced by the mask; spans that share bytes become
// one mask.
std::string replace_spans(std::string_view text, std::vector<Span> spans);

// Masks every occurrence of the bytes of each non-empty secret in place;
// occurrences that share bytes become one mask.
void mask_bytes(std::string& text, const std::vector<std::string_view>& secrets);

// Masks every spelling of each non-empty secret in place: the bytes as they
// are, and the text read the way a JSON string's contents are read wherever
// it stands (escapes of either case resolved, surrogate pairs joined, each
// byte outside well-formed UTF-8 read as U+FFFD, just as the token was read
// from its reply). Masking again until nothing changes: a mask can make the
// bytes around it read differently.
void mask_spellings(std::string& text, const std::vector<std::string_view>& secrets);

// The text read as the contents of a JSON string are read, wherever it
// stands (the reading mask_spellings searches besides the bytes).
std::string read_as_string(std::string_view text);

// The values of members whose names the masking rule selects, in text that
// is not JSON: a string literal (from a quotation mark to the next unescaped
// one), blanks, a colon and blanks, then the value: a string literal's
// contents, a bracketed value up to its closing bracket, or the bytes up to
// the next comma, closing bracket or line end. A colon after a quotation mark
// is enough to start a member, so a stray quotation mark elsewhere cannot
// shift the reading.
std::vector<Span> secret_member_values(std::string_view text);

// Text shown unchanged: secret-named members and every spelling of the secrets.
std::string mask_unchanged_text(std::string_view text, const std::vector<std::string_view>& secrets);

}  // namespace tavrolin
