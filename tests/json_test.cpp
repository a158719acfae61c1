#include "json.h"
#include "redact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

using namespace tavrolin;
using json::Kind;
using json::Value;

namespace {

using namespace std::string_literals;

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string repeat(std::string_view part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// Runs work on a thread with a small stack, so that anything that recurses
// once per nesting level overflows it instead of passing by luck.
void on_small_stack(const std::function<void()>& work) {
#ifndef _WIN32
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
#else
    work();
#endif
}

struct SyntaxCase {
    std::string text;
    std::string message;
};

TEST(JsonRead, SyntaxMessages) {
    const std::string end = "unexpected end of JSON input";
    const SyntaxCase cases[] = {
        // Texts that end early.
        {"", end},
        {" \t\r\n", end},
        {"[", end},
        {"[1,", end},
        {"{", end},
        {"{\"a\"", end},
        {"{\"a\":", end},
        {"{\"a\":1", end},
        {"\"abc", end},
        {"\"\\n", end},
        // Texts that end inside a token are judged as if a blank followed.
        {"[1,tr", "invalid character ' ' in literal true (expecting 'u')"},
        {"fals", "invalid character ' ' in literal false (expecting 'e')"},
        {"nul", "invalid character ' ' in literal null (expecting 'l')"},
        {"-", "invalid character ' ' in numeric literal"},
        {"1.", "invalid character ' ' after decimal point in numeric literal"},
        {"1e", "invalid character ' ' in exponent of numeric literal"},
        {"1E-", "invalid character ' ' in exponent of numeric literal"},
        {"\"\\", "invalid character ' ' in string escape code"},
        {"\"\\u00", "invalid character ' ' in \\u hexadecimal character escape"},
        // Every context.
        {"<html>", "invalid character '<' looking for beginning of value"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {"{1", "invalid character '1' looking for beginning of object key string"},
        {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
        {"{]", "invalid character ']' looking for beginning of object key string"},
        {"{\"a\" 1}", "invalid character '1' after object key"},
        {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair"},
        {"{\"a\":1]", "invalid character ']' after object key:value pair"},
        {"[1 2]", "invalid character '2' after array element"},
        {"[1}", "invalid character '}' after array element"},
        {"[01]", "invalid character '1' after array element"},
        {"1 2", "invalid character '2' after top-level value"},
        {"01", "invalid character '1' after top-level value"},
        {"nulll", "invalid character 'l' after top-level value"},
        {"{} {}", "invalid character '{' after top-level value"},
        {"\"\x01\"", "invalid character '\\x01' in string literal"},
        {"\"a\tb\"", "invalid character '\\t' in string literal"},
        {"\"\\q\"", "invalid character 'q' in string escape code"},
        {"\"\\U0041\"", "invalid character 'U' in string escape code"},
        {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
        {"\"\\ud83d\\uzz\"", "invalid character 'z' in \\u hexadecimal character escape"},
        {"-a", "invalid character 'a' in numeric literal"},
        {"-.5", "invalid character '.' in numeric literal"},
        {"1.a", "invalid character 'a' after decimal point in numeric literal"},
        {"1ea", "invalid character 'a' in exponent of numeric literal"},
        {"1e+a", "invalid character 'a' in exponent of numeric literal"},
        // A literal cut short inside a text that goes on, and at its very end.
        {"[-]", "invalid character ']' in numeric literal"},
        {"[1.]", "invalid character ']' after decimal point in numeric literal"},
        {"[1e-]", "invalid character ']' in exponent of numeric literal"},
        {"[1.5e", "invalid character ' ' in exponent of numeric literal"},
        {"tx", "invalid character 'x' in literal true (expecting 'r')"},
        {"tRUE", "invalid character 'R' in literal true (expecting 'r')"},
        {"fakse", "invalid character 'k' in literal false (expecting 'l')"},
        {"nUll", "invalid character 'U' in literal null (expecting 'u')"},
        {"[" + std::string(10000, '[') + "]]", "invalid character '[' exceeded max depth"},
        {repeat("{\"a\":", 10000) + "{", "invalid character '{' exceeded max depth"},
        // How bytes are quoted.
        {"'a'", "invalid character '\\'' looking for beginning of value"},
        {"\\", "invalid character '\\\\' looking for beginning of value"},
        {"\a", "invalid character '\\a' looking for beginning of value"},
        {"\b", "invalid character '\\b' looking for beginning of value"},
        {"\f", "invalid character '\\f' looking for beginning of value"},
        {"\v", "invalid character '\\v' looking for beginning of value"},
        {"\"\x1b\"", "invalid character '\\x1b' in string literal"},
        {"\"\0\""s, "invalid character '\\x00' in string literal"},
        {"\x7f", "invalid character '\\x7f' looking for beginning of value"},
        {"\x80", "invalid character '\\u0080' looking for beginning of value"},
        {"\xa0", "invalid character '\\u00a0' looking for beginning of value"},
        {"\xad", "invalid character '\\u00ad' looking for beginning of value"},
        {"\xa1", "invalid character '\xc2\xa1' looking for beginning of value"},
        {"\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
        {"связи нет", "invalid character '\xc3\x91' looking for beginning of value"},
        {"не удалось", "invalid character '\xc3\x90' looking for beginning of value"},
        {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value"},
        {"[1]\xef", "invalid character '\xc3\xaf' after top-level value"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const json::ReadResult result = json::read(c.text);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.message);
    }
}

TEST(JsonRead, AcceptsTheGrammar) {
    const char* texts[] = {
        "0", "-0", "1.5e+3", "-12.25E-2", "1e400", " \t\r\n[ ] ", "{ }", "{\"\":\"\"}", "true", "false", "null",
        "[1,[2,{\"a\":[]}],\"x\"]", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00AF\\uabcd\"",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const json::ReadResult result = json::read(text);
        EXPECT_TRUE(result.ok) << result.error;
    }
}

TEST(JsonRead, KeepsMembersInReplyOrderWithRepeatsAndNumberLiterals) {
    const json::ReadResult result = json::read(R"({"b":1.50,"a":[true,null],"b":-0E+2})");
    ASSERT_TRUE(result.ok) << result.error;
    const Value& root = result.value;
    ASSERT_EQ(root.kind, Kind::Object);
    ASSERT_EQ(root.members.size(), 3u);
    EXPECT_EQ(root.members[0].name, "b");
    EXPECT_EQ(root.members[0].value.kind, Kind::Number);
    EXPECT_EQ(root.members[0].value.text, "1.50");
    EXPECT_EQ(root.members[1].name, "a");
    ASSERT_EQ(root.members[1].value.elements.size(), 2u);
    EXPECT_EQ(root.members[1].value.elements[0].kind, Kind::True);
    EXPECT_EQ(root.members[1].value.elements[1].kind, Kind::Null);
    EXPECT_EQ(root.members[2].name, "b");
    EXPECT_EQ(root.members[2].value.text, "-0E+2");
}

struct DecodeCase {
    const char* title;
    std::string literal;  // a JSON string literal
    std::string text;     // what it reads as
};

TEST(JsonRead, DecodesStringsToWellFormedUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    const DecodeCase cases[] = {
        {"escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {"escaped e-acute", R"("\u00e9")", "é"},
        {"raw e-acute", "\"é\"", "é"},
        {"escaped pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {"upper-case hex pair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", R"("\ud83d")", fffd},
        {"high surrogate then letter", R"("\ud83dA")", fffd + "A"},
        {"high surrogate then escaped letter", R"("\ud83d\u0041")", fffd + "A"},
        {"low before high", R"("\ude00\ud83d")", fffd + fffd},
        {"two highs then a low", R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
        {"high then other escape", R"("\ud83d\n")", fffd + "\n"},
        {"invalid byte", "\"a\xFF" "b\"", "a" + fffd + "b"},
        {"surrogate in UTF-8", "\"\xED\xA0\x80\"", fffd + fffd + fffd},
        {"overlong slash", "\"\xC0\xAF\"", fffd + fffd},
        {"cut sequence", "\"\xE2\x82\"", fffd + fffd},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
        {"largest character", "\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
        {"DEL and U+2028 stay", "\"\x7F\xE2\x80\xA8\"", "\x7F\xE2\x80\xA8"},
        {"escaped NUL", R"("a\u0000b")", "a\0b"s},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.title);
        json::ReadResult result = json::read(c.literal);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value.text, c.text);
        // Member names are decoded the same way.
        result = json::read("{" + c.literal + ":0}");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.value.members.at(0).name, c.text);
    }
}

struct NumberCase {
    const char* literal;
    bool converts;
    double value;
};

TEST(JsonNumbers, ConvertToDouble) {
    const NumberCase cases[] = {
        {"0", true, 0},
        {"-12.5e-1", true, -1.25},
        {"1E2", true, 100},
        {"9007199254740993", true, 9007199254740992.0},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"1.7976931348623159e308", false, 0},
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"100000000000000000000000000000000000000000e300", false, 0},
        {"4.9e-324", true, 4.9e-324},
        {"1e-400", true, 0},
        {"0.0000000000000000000001e-320", true, 0},
        {"1e-99999999999999999999999", true, 0},
        {"0e99999", true, 0},
        {"", false, 0},
        {"12x", false, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.literal);
        double value = 42;
        EXPECT_EQ(json::number_to_double(c.literal, value), c.converts);
        if (c.converts) {
            EXPECT_EQ(value, c.value);
        }
    }
    double value = 42;
    ASSERT_TRUE(json::number_to_double("-1e-400", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(std::signbit(value));
}

TEST(JsonNumbers, NumbersConvertLooksEverywhere) {
    EXPECT_TRUE(json::numbers_convert(json::read(R"([1,{"a":[2e300,-1e-999]}])").value));
    EXPECT_FALSE(json::numbers_convert(json::read(R"([1,{"a":[2e300,1e999]}])").value));
    EXPECT_FALSE(json::numbers_convert(json::read("[1.5e+999]").value));
    EXPECT_TRUE(json::numbers_convert(json::read("[0e999,-0.000E+99999,0.01e310,1.7976931348623157e308]").value));
    EXPECT_FALSE(json::numbers_convert(json::read("[1.7976931348623159e308]").value));
    EXPECT_FALSE(json::numbers_convert(json::read("[0.001e312]").value));
    EXPECT_FALSE(json::numbers_convert(json::read("-1" + std::string(309, '0') + ".0").value));
    EXPECT_FALSE(json::numbers_convert(json::read("1" + std::string(309, '0')).value));
    EXPECT_TRUE(json::numbers_convert(json::read("1" + std::string(308, '0') + ".5").value));
}

std::string compact(std::string_view text) {
    const json::ReadResult result = json::read(text);
    EXPECT_TRUE(result.ok) << result.error;
    return json::write_compact(result.value);
}

struct WriteCase {
    std::string text;     // read from
    std::string written;  // compact form
};

TEST(JsonWrite, CompactForm) {
    const WriteCase cases[] = {
        {R"( { "b" : [ 1 , { } , [ ] ] , "a" : null } )", R"({"a":null,"b":[1,{},[]]})"},
        {R"({"b":1,"a":true,"_x":false,"B":2,"1":3})", R"({"1":3,"B":2,"_x":false,"a":true,"b":1})"},
        {R"({"a":1,"b":0,"a":2})", R"({"a":2,"b":0})"},
        {R"({"é":1,"z":2})", R"({"z":2,"é":1})"},
        // Objects of one array share their member order only when their
        // names are the same.
        {R"([{"b":1,"a":2},{"b":3,"a":4},{"b":5,"c":6},{"b":1,"b":2},{"b":3,"b":4},{"b":7,"a":8}])",
         R"([{"a":2,"b":1},{"a":4,"b":3},{"b":5,"c":6},{"b":2},{"b":4},{"a":8,"b":7}])"},
        {R"([{"abcdefghij":1,"abcdefghi":2},{"abcdefghij":3,"abcdefghik":4}])",
         R"([{"abcdefghi":2,"abcdefghij":1},{"abcdefghij":3,"abcdefghik":4}])"},
        // Strings.
        {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
        {R"("\u0001\u001f<>&")", R"("\u0001\u001f\u003c\u003e\u0026")"},
        {R"("\u2028\u2029")", R"("\u2028\u2029")"},
        {"\"\x7F é \xD0\xBF\"", "\"\x7F é \xD0\xBF\""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {"\"\xFF\"", "\"\xEF\xBF\xBD\""},
        // Numbers: shortest form.
        {"1.50", "1.5"},
        {"1E2", "100"},
        {"-0", "-0"},
        {"-0.000", "-0"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1e-7"},
        {"0.000000025", "2.5e-8"},
        {"1e-10", "1e-10"},
        {"1e20", "100000000000000000000"},
        {"1e21", "1e+21"},
        {"999999999999999999999", "1e+21"},
        {"9007199254740993", "9007199254740992"},
        {"123456789012345.6", "123456789012345.6"},
        {"0.1000000000000000055511151231257827", "0.1"},
        {"1.5e300", "1.5e+300"},
        {"-1e-400", "-0"},
        {"5e-324", "5e-324"},
        {"[1.0,2.50,-3.25e1]", "[1,2.5,-32.5]"},
        // Fewer shortest digits than the integer part has: padded with zeros,
        // not every digit of the binary value.
        {"7.093807455952136e+18", "7093807455952136000"},
        {"-9223372036854775808", "-9223372036854776000"},
        {"9223372036854775807", "9223372036854776000"},
        {"18446744073709551615", "18446744073709552000"},
        {"123456789012345678", "123456789012345680"},
        {"9007199254740995", "9007199254740996"},  // a tie, to the even significand
        {"-18014398509481985", "-18014398509481984"},
        {"9999999999999999999", "10000000000000000000"},
        {"9.999999999999999e20", "999999999999999900000"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"2.2250738585072014e-308", "2.2250738585072014e-308"},
        {"0.000001234", "0.000001234"},
        {"9.5e-7", "9.5e-7"},
        {"-1.5e-7", "-1.5e-7"},
        {"123.456e5", "12345600"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compact(c.text), c.written);
    }
}

TEST(JsonWrite, InvalidBytesInValuesMadeByTheProgram) {
    Value text;
    text.kind = Kind::String;
    text.text = "a\xC3\x28\xED\xA0\x80";
    EXPECT_EQ(json::write_compact(text), R"("a\ufffd(\ufffd\ufffd\ufffd")");
}

TEST(JsonWrite, RequestBody) {
    const Value body = json::string_object({{"Password", "p\"<"}, {"Login", "кассир"}});
    EXPECT_EQ(json::write_compact(body), R"({"Login":"кассир","Password":"p\"\u003c"})");
}

TEST(JsonWrite, IndentedLayout) {
    const json::ReadResult result = json::read(R"({"b":[1,{},[],{"c":"x"}],"a":{}})");
    ASSERT_TRUE(result.ok);
    std::string out = "untouched";
    ASSERT_TRUE(json::write_indented(result.value, ">", "..", out));
    EXPECT_EQ(out,
              "{\n"
              ">..\"a\": {},\n"
              ">..\"b\": [\n"
              ">....1,\n"
              ">....{},\n"
              ">....[],\n"
              ">....{\n"
              ">......\"c\": \"x\"\n"
              ">....}\n"
              ">..]\n"
              ">}");
    for (const char* scalar : {"true", "\"a\"", "[]", "{}"}) {
        ASSERT_TRUE(json::write_indented(json::read(scalar).value, "  ", "  ", out));
        EXPECT_EQ(out, scalar);
    }
}

TEST(JsonWrite, IndentedFailsOnNumbersBeyondDouble) {
    std::string out = "untouched";
    EXPECT_FALSE(json::write_indented(json::read(R"({"a":[1e400]})").value, "  ", "  ", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(json::write_compact(json::read("[1e400]").value), "[1e400]");
}

TEST(JsonWrite, LargeDisplayIsTheSameValue) {
    // Thousands of levels make a display of many megabytes, which is written
    // another way than a small one; it must still be the same value.
    const std::string deep = std::string(2500, '[') + R"({"b":[1.50,"x<"],"a":{"d":1,"c":2},"b":3})" +
                             std::string(2500, ']');
    const std::string text = R"([{"z":1,"y":2},)" + deep + R"(,{"n":[{"k":1e2,"j":null}],"m":{}}])";
    const json::ReadResult result = json::read(text);
    ASSERT_TRUE(result.ok);
    std::string display;
    ASSERT_TRUE(json::write_indented(result.value, "  ", "  ", display));
    EXPECT_GT(display.size(), 8u << 20);
    EXPECT_TRUE(display.starts_with("[\n    {\n      \"y\": 2,\n      \"z\": 1\n    },\n    [\n      [\n"));
    EXPECT_TRUE(display.ends_with("  ],\n    {\n      \"m\": {},\n      \"n\": [\n        {\n          \"j\": null,\n"
                                  "          \"k\": 100\n        }\n      ]\n    }\n  ]"));
    const json::ReadResult again = json::read(display);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(json::write_compact(again.value), json::write_compact(result.value));
    EXPECT_NE(json::write_compact(again.value).find(R"({"a":{"c":2,"d":1},"b":3})"), std::string::npos);

    std::string untouched = "untouched";
    const std::string overflow = "[" + deep + ",1e400]";
    EXPECT_FALSE(json::write_indented(json::read(overflow).value, "  ", "  ", untouched));
    EXPECT_EQ(untouched, "untouched");
}

TEST(JsonTree, DeepTreesNeedNoDeepStack) {
    on_small_stack([] {
        json::ReadResult result = json::read(nested_arrays(10000));
        ASSERT_TRUE(result.ok) << result.error;
        Value copy = result.value;
        Value assigned;
        assigned = copy;
        EXPECT_TRUE(json::numbers_convert(assigned));
        std::string out;
        ASSERT_TRUE(json::write_indented(assigned, "", "", out));
        EXPECT_EQ(out.size(), 2u * 10000 + 2u * 9999);
        EXPECT_EQ(json::write_compact(copy), nested_arrays(10000));

        const std::string objects = repeat("{\"a\":", 10000) + "0" + std::string(10000, '}');
        result = json::read(objects);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(json::write_compact(result.value), objects);
        hide(result.value);
        const std::string display = redact(objects);
        EXPECT_TRUE(display.starts_with("{\n    \"a\": {\n      \"a\": {\n"));
        EXPECT_TRUE(display.ends_with("\n    }\n  }"));
    });
}

}  // namespace

TEST(JsonDocument, OneEntryPerTokenWithTextsInPlace) {
    const std::string text = R"({"a":"x<","b":[1.50,"\u0041"],"c":{}})";
    const json::ParseResult read = json::parse(text);
    ASSERT_TRUE(read.ok) << read.error;
    const json::Document& document = read.document;
    // object, a, "x<", b, array, 1.50, "A", c, object
    ASSERT_EQ(document.entries.size(), 9u);
    EXPECT_EQ(document.entries[0].length, 3u);  // members
    EXPECT_EQ(document.next(0), 9u);
    EXPECT_EQ(document.next(4), 7u);            // past the array
    EXPECT_EQ(document.entries[4].length, 2u);  // elements
    // Strings without escapes stay in the text; clean ones need no escaping.
    EXPECT_FALSE(document.entries[2].decoded);
    EXPECT_FALSE(document.entries[2].clean);  // the less-than sign
    EXPECT_TRUE(document.entries[1].clean);
    EXPECT_EQ(document.text(5), "1.50");  // the literal until written
    EXPECT_EQ(document.entries[5].shown, 3u);  // of which "1.5" is shown
    // Shown as they stand, in part, or (0) laid out by the writer.
    const std::pair<const char*, unsigned> shown_lengths[] = {
        {"0", 1},        {"-0.000", 2},         {"120.500", 5},       {"0.000001", 8},  {"0.0000001", 0},
        {"1e2", 0},      {"123456789012345", 15}, {"1234567890123456", 0}, {"-1.00000000000001", 0},
    };
    for (const auto& [literal, shown] : shown_lengths) {
        const json::ParseResult number = json::parse(literal);
        ASSERT_TRUE(number.ok) << literal;
        EXPECT_EQ(number.document.entries[0].shown, shown) << literal;
    }
    EXPECT_TRUE(document.entries[6].decoded);
    EXPECT_EQ(document.text(6), "A");
    EXPECT_TRUE(document.numbers_convert);
    EXPECT_FALSE(json::parse("[1,{\"a\":2e308}]").document.numbers_convert);
    EXPECT_TRUE(json::parse("[1e-999,-2e307,1" + std::string(300, '0') + "]").document.numbers_convert);

    json::Document masked = read.document;
    masked.entries[4].masked = true;
    masked.replace_text(1, "é");
    EXPECT_EQ(json::write_compact(masked), "{\"b\":\"…\",\"c\":{},\"é\":\"x\\u003c\"}");
}
