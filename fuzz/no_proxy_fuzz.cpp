// NO_PROXY matching on any list and host: entries are read without regard to
// case, and "*" sends everything directly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "proxy.h"

using namespace tavrolin;

// Splits the input at its first two newlines into list, host and port; a later newline stays in
// the port.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t first = input.find('\n');
    if (first == std::string_view::npos) return 0;
    size_t second = input.find('\n', first + 1);
    std::string_view list = input.substr(0, first);
    // With no second newline the count is npos and the host runs to the end; "a\nbc\n80" gives 4 -
    // 1 - 1 = 2, "bc".
    std::string_view host = input.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
    std::string_view port = second == std::string_view::npos ? std::string_view{} : input.substr(second + 1);

    bool matched = no_proxy_matches(list, host, port);
    std::string upper(list);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (no_proxy_matches(upper, host, port) != matched) std::abort();
    // The comma keeps the star an entry of its own, whatever bytes the list starts with.
    if (!no_proxy_matches("*," + std::string(list), host, port)) std::abort();
    return 0;
}
