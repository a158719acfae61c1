// Masking of text shown as it came (a reply that is not JSON) and of the
// parts of a failure text that quote a peer: the values of secret-named
// members found by a lenient reading, and every spelling of a known secret.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secret_spellings.h"

namespace tavrolin {

// True when a member of this name holds a secret: its name, folded and
// without separators, holds "token", "password", "apikey", "secret", ...
bool is_secret_name(std::string_view name);

// The text read as the contents of a JSON string are read, wherever it
// stands (escapes of either case resolved, surrogate pairs joined, each byte
// outside well-formed UTF-8 read as U+FFFD).
std::string read_as_string(std::string_view text);

// The values of members whose names the masking rule selects, in text that
// is not JSON: a string literal (from a quotation mark to the next unescaped
// one), blanks, a colon and blanks, then the value: a string literal's
// contents, a bracketed value up to its closing bracket, or the bytes up to
// the next comma, closing bracket or line end. A colon after a quotation mark
// is enough to start a member, so a stray quotation mark elsewhere cannot
// shift the reading. Names between single quotation marks ('Token': 'x', as
// Python's repr() writes a map) count too, their values read the same way.
std::vector<Span> secret_member_values(std::string_view text);

// Text shown unchanged: secret-named members and every spelling of the
// secrets (cut: the text ended at the read limit). Linear in the text.
std::string mask_unchanged_text(std::string_view text, const SpellingSearch& search, bool cut = false);

// A failure text with the secrets masked inside the given ranges only: the
// parts that quote a peer. The program's own words stay as they are.
std::string mask_peer_text(std::string_view text, std::span<const Span> peer_text, const SpellingSearch& search);

}  // namespace tavrolin
