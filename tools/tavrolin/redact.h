// Reply display: secret-named members masked, known secrets masked string by
// string, the rest written back indented.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "json.h"
#include "secret_spellings.h"
#include "text_masking.h"

namespace tavrolin {

// Masks in place every member whose name looks like it holds a secret: in a
// document by marking the member's value as masked.
void hide(json::Document& document);
void hide(json::Value& value);

// The display text of a reply. Known secrets in any spelling are masked in
// each string value and member name and each number literal of the document,
// one at a time, in the form they are written (the members of an object then
// follow their names as shown); a string that holds a JSON object or array
// has the values of its secret-named members masked;
// a reply without them is displayed as it would be without secrets. A text
// that is not JSON is shown as it came but for the values of secret-named
// members and the known secrets in any spelling. cut: the reply ended at the
// read limit. Never fails; the cost follows the reply, not the display.
std::string redact(std::string_view reply_text, SecretList known_secrets = {}, bool cut = false);

// The same for a reply text already read by json::parse (read is of
// reply_text); read.document is masked in place.
std::string redact(std::string_view reply_text, json::ParseResult& read, SecretList known_secrets = {},
                   bool cut = false);

// The same with the secrets prepared for searching already: a caller that
// masks several texts of one exchange prepares them once.
std::string redact(std::string_view reply_text, const SpellingSearch& search, bool cut = false);
std::string redact(std::string_view reply_text, json::ParseResult& read, const SpellingSearch& search,
                   bool cut = false);

// A value that came from the service or the network, for a report line:
// every spelling of each secret masked.
std::string mask_secrets(std::string_view text, SecretList known_secrets);

// Whether a string's text reads as a JSON object or array, whose
// secret-named members the display masks (a service that encodes a value
// twice sends its members inside a string).
bool holds_json(std::string_view text);

// Whether a reply text of this length may have been cut at the read limit.
bool may_be_cut(std::string_view reply_text);

}  // namespace tavrolin
