// Go-style quoting (%q) for the texts of failure messages: what a reader
// could not see or would misread is written as a backslash escape.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin {

// The text between double quotation marks; a byte that begins no well-formed
// UTF-8 sequence is written as \xNN.
std::string quote(std::string_view text);

// One character between single quotation marks.
std::string quote_character(char32_t c);

}  // namespace tavrolin
