// Reply bodies: the limit, gzip decoding and the final trim.
#include "http_body.h"

#include <zlib.h>

namespace tavrolin {

struct BodyReader::Inflater {
    z_stream stream{};
    bool ready = false;
    bool member_ended = false;  // the last gzip member is complete

    Inflater() { ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

BodyReader::BodyReader(bool gzip, std::size_t limit) : limit_(limit) {
    if (gzip) inflater_ = std::make_unique<Inflater>();
}

BodyReader::~BodyReader() = default;
BodyReader::BodyReader(BodyReader&&) noexcept = default;
BodyReader& BodyReader::operator=(BodyReader&&) noexcept = default;

bool BodyReader::take(std::string_view received) {
    if (received.empty()) return true;
    if (!inflater_) return keep(received);
    return inflate_chunk(received);
}

bool BodyReader::keep(std::string_view decoded) {
    std::size_t room = limit_ - text_.size();
    if (decoded.size() <= room) {
        text_.append(decoded);
        return true;
    }
    text_.append(decoded.substr(0, room));
    return false;
}

bool BodyReader::inflate_chunk(std::string_view received) {
    Inflater& z = *inflater_;
    if (!z.ready) return false;
    z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(received.data()));
    z.stream.avail_in = static_cast<uInt>(received.size());
    unsigned char out[16384];
    for (;;) {
        // Concatenated gzip members decode as one body; anything else after a
        // complete member is damage.
        if (z.member_ended) {
            if (z.stream.avail_in == 0) break;
            if (inflateReset(&z.stream) != Z_OK) return false;
            z.member_ended = false;
        }
        z.stream.next_out = out;
        z.stream.avail_out = sizeof out;
        int status = inflate(&z.stream, Z_NO_FLUSH);
        std::size_t produced = sizeof out - z.stream.avail_out;
        if (!keep(std::string_view(reinterpret_cast<const char*>(out), produced))) return false;
        if (status == Z_STREAM_END) {
            z.member_ended = true;
            continue;
        }
        // Z_BUF_ERROR only says that no progress was possible: all input used.
        if (status == Z_BUF_ERROR) break;
        if (status != Z_OK) return false;
        // A full output buffer may leave decoded bytes inside zlib.
        if (z.stream.avail_in == 0 && z.stream.avail_out != 0) break;
    }
    return true;
}

namespace {

// True when c is exactly the UTF-8 form of one White_Space character.
bool is_white_space(std::string_view c) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
    switch (c.size()) {
        case 1:
            return (byte(0) >= 0x09 && byte(0) <= 0x0D) || byte(0) == 0x20;
        case 2:  // U+0085, U+00A0
            return byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0);
        case 3: {
            if (byte(0) == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80;  // U+1680
            if (byte(0) == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80;  // U+3000
            if (byte(0) != 0xE2) return false;
            if (byte(1) == 0x80) {
                unsigned char last = byte(2);
                return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF;
            }
            return byte(1) == 0x81 && byte(2) == 0x9F;  // U+205F
        }
        default:
            return false;
    }
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // White space characters are one to three bytes long; a candidate is the
    // exact byte sequence of one of them, so a stray continuation byte or a
    // cut sequence never matches.
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            if (is_white_space(text.substr(0, length))) {
                text.remove_prefix(length);
                trimmed = true;
                break;
            }
        }
    }
    trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            if (is_white_space(text.substr(text.size() - length))) {
                text.remove_suffix(length);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

}  // namespace tavrolin
