#include "runlog.h"

#include <gtest/gtest.h>

using namespace tavrolin;

TEST(FormatLine, Placeholders) {
    EXPECT_EQ(format_line("", {}), "");
    EXPECT_EQ(format_line("  HTTP %s", {"200 OK"}), "  HTTP 200 OK");
    EXPECT_EQ(format_line("  служба отказала: %d %s", {std::int64_t{-9223372036854775807LL - 1}, "x"}),
              "  служба отказала: -9223372036854775808 x");
    EXPECT_EQ(format_line("%v!", {"boom"}), "boom!");
    // Values are never read for placeholders.
    EXPECT_EQ(format_line("  ответ: %s", {"%d %s %v %%"}), "  ответ: %d %s %v %%");
    EXPECT_EQ(format_line("— %s (%s)", {"a", "/b"}), "— a (/b)");
}
