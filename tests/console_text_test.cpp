/*
 * Feeds UTF-8 to a ConsoleText write by write and checks the UTF-16 that comes back from each. A
 * character cut by the end of a write is held back and joined to the next one, so the order of
 * writes matters. Bytes that cannot form a character become one U+FFFD apiece.
 */
#include "console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrolin {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::u16string> shown;  // what each write puts on the console
    // Bytes still held after the last write, such as E2 80 when "abc" is followed by an unfinished
    // dash.
    std::string pending_at_end;
};

const Case cases[] = {
    {"ascii_and_cyrillic_in_one_write", {"Касса: 7"}, {u"Касса: 7"}, ""},
    {"two_byte_letter_split", {"a\xD0", "\x94z"}, {u"a", u"Дz"}, ""},
    {"em_dash_split_after_lead", {"\xE2", "\x80\x94"}, {u"", u"—"}, ""},
    {"em_dash_split_before_last", {"\xE2\x80", "\x94"}, {u"", u"—"}, ""},
    {"four_bytes_one_per_write", {"\xF0", "\x9F", "\x98", "\x80!"}, {u"", u"", u"", u"\U0001F600!"}, ""},
    {"four_bytes_whole_is_a_surrogate_pair", {"\xF0\x9F\x98\x80"}, {u"\xD83D\xDE00"}, ""},
    {"lone_continuation_and_ff", {"a\x80\xFFz"}, {u"a\uFFFD\uFFFDz"}, ""},
    {"overlong_slash", {"\xC0\xAF"}, {u"\uFFFD\uFFFD"}, ""},
    {"encoded_surrogate", {"\xED\xA0\x80"}, {u"\uFFFD\uFFFD\uFFFD"}, ""},
    {"above_last_code_point", {"\xF4\x90\x80\x80"}, {u"\uFFFD\uFFFD\uFFFD\uFFFD"}, ""},
    {"sequence_broken_inside_a_write", {"\xE2\x80" "A"}, {u"\uFFFD\uFFFDA"}, ""},
    {"cut_at_end_waits", {"abc\xE2\x80"}, {u"abc"}, "\xE2\x80"},
    {"cut_at_end_never_completed", {"abc\xE2\x80", "\n"}, {u"abc", u"\uFFFD\uFFFD\n"}, ""},
    {"cut_at_end_then_new_letter", {"\xD0", "\xD0\x94"}, {u"", u"\uFFFDД"}, ""},
};

class ConsoleTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleTextTest, ShowsEachWriteAsItComes) {
    const Case& c = GetParam();
    // One converter serves the whole row, since held bytes must carry over between writes.
    ConsoleText text;
    // Stops here on unequal lengths, as the loop indexes both lists.
    ASSERT_EQ(c.writes.size(), c.shown.size());
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
        EXPECT_EQ(text.convert(c.writes[i]), c.shown[i]) << "write " << i;
    }
    EXPECT_EQ(text.pending(), c.pending_at_end);
}

// The row's name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Writes, ConsoleTextTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrolin
