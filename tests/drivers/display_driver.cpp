// Shows one reply text from the whole-program tests: standard input in, the
// display text of redact out, exactly as the report would carry it.
#include <cstdio>
#include <string>

#include "redact.h"

int main() {
    std::string text;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, got);
    const std::string display = tavrolin::redact(text);
    std::fwrite(display.data(), 1, display.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
