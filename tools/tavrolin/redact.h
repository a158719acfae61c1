// Reply display: secret-looking members masked, the rest written back indented.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "json.h"

namespace tavrolin {

// The mask that takes the place of a hidden value: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr std::string_view mask = "\xE2\x80\xA6";

// Masks in place every member whose name looks like it holds a secret: in a
// document by marking the member's value as masked.
void hide(json::Document& document);
void hide(json::Value& value);

// True when a member of this name is masked by hide.
bool is_secret_name(std::string_view name);

// The display text of a reply. Every occurrence of a non-empty known secret in
// the text that came from the service (string values, member names, a text
// shown unchanged) is replaced by the mask as well; the members of an object
// then follow their names as shown. A text that is not JSON is shown as it
// came but for the values of secret-named members and the known secrets in
// any spelling a JSON string can give them.
std::string redact(std::string_view reply_text, std::span<const std::string> known_secrets = {});

// The same for a reply text already read by json::parse (read is of
// reply_text); read.document is masked in place.
std::string redact(std::string_view reply_text, json::ParseResult& read,
                   std::span<const std::string> known_secrets = {});

// Replaces every spelling of each non-empty secret in text by the mask (the
// bytes themselves, and JSON string escapes of any of its characters);
// occurrences that overlap become one mask. For the lines the program writes
// from service text or about it, and for failure texts.
std::string mask_secrets(std::string_view text, std::span<const std::string> known_secrets);

}  // namespace tavrolin
