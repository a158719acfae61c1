// UTF-8 to UTF-16 for a console that takes UTF-16 (the Windows console), fed
// in pieces as the program writes them.
#pragma once

#include <string>
#include <string_view>

namespace tavrolin {

// Each write is converted as it comes. A character whose UTF-8 bytes are cut
// at the end of one write is held back and completed with the bytes of the
// next, so a reply written in parts still shows whole letters. A byte that
// belongs to no well-formed UTF-8 sequence becomes U+FFFD, one per byte.
class ConsoleText {
public:
    std::u16string convert(std::string_view utf8);

    // Bytes held back from the last write, waiting for the rest of their character.
    std::string_view pending() const { return {pending_, pending_size_}; }

private:
    char pending_[3] = {};
    std::size_t pending_size_ = 0;
};

}  // namespace tavrolin
