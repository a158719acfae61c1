// The number writer against a second, independent route: printf's correctly
// rounded "%.*e" narrowed to the fewest digits that read back (strtod) to the
// same double, laid out here by the rules of the JSON text.
//
// An input of exactly 8 bytes is a double's bit pattern; any other input is a
// reply text, and when it is one JSON number its display is checked (the
// literal read by strtod on this side, by the program's own reader there).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json.h"
#include "redact.h"

namespace {

struct Decimal {
    std::string digits;  // no leading or trailing zeros
    int exponent = 0;    // value = 0.d1d2... x 10^(exponent + 1), i.e. d1.d2... x 10^exponent
};

// Fewest significant digits (1 to 17) that printf rounds x to and strtod reads
// back as x.
Decimal printf_shortest(double x) {
    char text[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*e", precision - 1, x);
        if (std::strtod(text, nullptr) == x || precision == 17) break;
    }
    Decimal decimal;
    const char* p = text;
    for (; *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') decimal.digits += *p;
    }
    decimal.exponent = std::atoi(p + 1);
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
    return decimal;
}

// The digits and exponent of a text the program wrote, read back by hand.
Decimal digits_of(std::string_view text) {
    Decimal decimal;
    int point = -1;  // digits before the point (so far)
    int leading_zeros = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        const char c = text[i];
        if (c == '.') {
            point = static_cast<int>(decimal.digits.size()) + leading_zeros;
        } else if (c >= '0' && c <= '9') {
            if (decimal.digits.empty() && c == '0') {
                ++leading_zeros;
            } else {
                decimal.digits += c;
            }
        }
    }
    const int before_point = point < 0 ? static_cast<int>(decimal.digits.size()) + leading_zeros : point;
    decimal.exponent = before_point - leading_zeros - 1;
    if (i < text.size()) decimal.exponent += std::atoi(std::string(text.substr(i + 1)).c_str());
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
    return decimal;
}

// The JSON text's layout of a non-zero decimal.
std::string lay_out(bool negative, const Decimal& d) {
    std::string out = negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    if (d.exponent < -6 || d.exponent >= 21) {
        out += d.digits.substr(0, 1);
        if (count > 1) out += "." + d.digits.substr(1);
        out += d.exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(d.exponent));
    } else if (d.exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
    } else if (count <= d.exponent + 1) {
        out += d.digits + std::string(static_cast<std::size_t>(d.exponent + 1 - count), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1)) + "." +
               d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

void check(double x, std::string_view written) {
    if (x == 0) {
        if (written != (std::signbit(x) ? "-0" : "0")) std::abort();
        return;
    }
    const std::string text(written);
    if (std::strtod(text.c_str(), nullptr) != x) std::abort();  // does not read back
    const Decimal route = printf_shortest(x);
    const Decimal ours = digits_of(text);
    if (text != lay_out(std::signbit(x), ours)) std::abort();  // laid out wrongly
    if (ours.digits.size() > route.digits.size()) std::abort();  // not the shortest
    // printf's nearest digits can miss a shorter string only where the
    // interval that reads back is lopsided (at a power of two); otherwise the
    // two routes agree digit for digit.
    if (ours.digits.size() == route.digits.size() && text != lay_out(std::signbit(x), route)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 8) {
        double x;
        std::memcpy(&x, data, 8);
        if (!std::isfinite(x)) return 0;
        check(x, tavrolin::json::write_number(x));
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tavrolin::json::ReadResult read = tavrolin::json::read(text);
    if (!read.ok || read.value.kind != tavrolin::json::Kind::Number) return 0;
    const std::string literal = read.value.text;
    errno = 0;
    const double x = std::strtod(literal.c_str(), nullptr);
    const std::string display = tavrolin::redact(text);
    if (std::isinf(x)) {
        if (display != text) std::abort();  // beyond every double: not JSON, shown unchanged
        return 0;
    }
    check(x, display);
    // Followed by more text, the literal is written from where it stands
    // rather than from a copy: the same display.
    if (tavrolin::redact(std::string(text) + std::string(64, ' ')) != display) std::abort();
    return 0;
}
