// The reply body reader on any bytes, fed in any chunking: it keeps at most
// the limit, keeps a plain body unchanged, and keeps exactly a prefix of what
// the gzip data decodes to.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <zlib.h>

#include "http_body.h"

using namespace tavrolin;

namespace {

constexpr size_t limit = 4096;  // small, so the limit is reached often

// The whole decoding, every member of the stream, up to just past the limit.
std::string reference_gunzip(std::string_view data) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) std::abort();
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[512];
    while (out.size() <= limit) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        int status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Members may follow one another, as a gzip reader reads them.
        if (status == Z_STREAM_END && stream.avail_in > 0 && inflateReset(&stream) == Z_OK) continue;
        if (status != Z_OK) break;
        if (stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool gzip = data[0] & 1;
    const size_t chunk = 1 + data[1] % 64;
    std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    BodyReader reader(gzip, limit);
    for (size_t at = 0; at < body.size(); at += chunk)
        if (!reader.take(body.substr(at, chunk))) break;
    const std::string& kept = reader.text();
    if (kept.size() > limit) std::abort();

    std::string expected = gzip ? reference_gunzip(body) : std::string(body);
    if (expected.size() > limit) expected.resize(limit);
    if (!std::string_view(expected).starts_with(kept)) std::abort();
    if (!gzip && kept != expected) std::abort();

    std::string_view trimmed = trim_white_space(kept);
    if (trim_white_space(trimmed) != trimmed) std::abort();
    return 0;
}
