// The replies the display benchmarks work on, made the same way by every
// benchmark program so that their figures can be set side by side.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace tavrolin::bench {

inline constexpr std::size_t reply_limit = 65536;

// A cash-register service reply of about 64 KiB: objects, arrays, Cyrillic
// text, amounts, and a few members that get masked.
inline std::string realistic_reply() {
    std::string text = R"({"Data":{"Token":"6f1c0e9b4d2a4c7f8e3b5a1d9c0e7f2a","Cashbox":{"UniqueNumber":"SWK00032685",)"
                       R"("RegistrationNumber":"600300012345","IdentityNumber":"1234",)"
                       R"("Address":"г. Алматы, ул. Абая, д. 150, офис 12","Ofd":{"Name":"АО «Казахтелеком»",)"
                       R"("Host":"ofd1.kz","Code":3},"ApiKey":"k-123"},"Shifts":[)";
    const std::string tail = R"(]},"Errors":[],"Password":null})";
    for (int shift = 1;; ++shift) {
        std::string item = "{\"Number\":" + std::to_string(shift) + ",\"Open\":\"2024-03-" +
                           std::to_string(10 + shift % 18) + "T09:00:00\",\"Cashier\":\"Кассир Иванова А.\","
                           "\"Sum\":" + std::to_string(shift * 1234) + ".5,\"Returns\":0.00,\"Operations\":[";
        for (int operation = 0; operation < 6; ++operation) {
            if (operation > 0) item += ',';
            item += "{\"Type\":" + std::to_string(operation % 3) + ",\"Name\":\"Товар №" +
                    std::to_string(shift * 10 + operation) + " «молоко 3,2%»\",\"Price\":" +
                    std::to_string(100 + operation * 37) + ".25,\"Qty\":" + std::to_string(operation + 1) +
                    ",\"Discount\":1.5e-2,\"Paid\":true,\"Note\":null}";
        }
        item += "]}";
        if (text.size() + item.size() + 1 + tail.size() > reply_limit) break;
        if (shift > 1) text += ',';
        text += item;
    }
    return text + tail;
}

// 64 KiB of numbers of every form.
inline std::string numbers_reply() {
    const char* forms[] = {"0", "-17", "123456", "3.14159", "-0.001", "1.50", "2.5e-8", "6.02214076e23",
                           "9007199254740993", "1E2", "0.1", "-1234567.891"};
    std::string text = "[";
    for (std::size_t i = 0;; ++i) {
        const std::string_view form = forms[i % std::size(forms)];
        if (text.size() + form.size() + 2 > reply_limit) break;
        if (i > 0) text += ',';
        text += form;
    }
    return text + "]";
}

inline std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// As many 9999-deep arrays side by side in one array as fit in a reply.
inline std::string side_by_side() {
    const std::string one = nested(9999);
    std::string text = "[" + one;
    while (text.size() + 1 + one.size() + 1 <= reply_limit) text += "," + one;
    return text + "]";
}

}  // namespace tavrolin::bench
