// Reply bodies: collected up to the reply limit with gzip content coding undone
// on the way, and trimmed of white space for display. Pure code, no I/O.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrolin {

// The most of a reply body that an exchange keeps, counted after decoding.
inline constexpr std::size_t reply_limit = 65536;

// Takes a body chunk by chunk as it arrives. Reading stops at the limit or at
// damaged gzip data; what was decoded before stays.
class BodyReader {
public:
    explicit BodyReader(bool gzip, std::size_t limit = reply_limit);
    ~BodyReader();
    BodyReader(BodyReader&&) noexcept;
    BodyReader& operator=(BodyReader&&) noexcept;

    // Takes the next received bytes. False when no more are wanted: the limit
    // is reached with more to come, or the gzip data cannot be decoded.
    bool take(std::string_view received);

    const std::string& text() const { return text_; }

private:
    bool keep(std::string_view decoded);  // false when some of it did not fit
    bool inflate_chunk(std::string_view received);

    struct Inflater;
    std::unique_ptr<Inflater> inflater_;  // null for a body without content coding
    std::size_t limit_;
    std::string text_;
};

// Text without the Unicode White_Space characters (in UTF-8) at both ends. A
// byte-order mark and bytes outside well-formed UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace tavrolin
