/*
 * Compares what redact shows for a reply with the exact text expected. A reply that parses as JSON
 * is laid out anew, with sorted names, indentation and a "…" for the value of a member whose name
 * is secret. One that does not parse keeps its own bytes around the masked values. Further tables
 * pass a list of known secret values, which are looked for in names, strings, numbers and plain
 * text, also where escapes spell them differently. The final tests take hide and the Unicode case
 * functions on their own.
 */
#include "redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode_case.h"

using namespace tavrolin;

namespace {

// Depth 2 gives "[[]]". The tests use it on both sides of the reader's limit: 10000 levels are
// laid out as JSON, 10001 are treated as plain text.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds texts with thousands of values that never close. A scan that ran to the end of the text
// from each of 8000 openings would take time that grows with the square of their number.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// In a display the first line has no indent and later lines stand two spaces further in than their
// depth alone would put them: members of the outermost object at four spaces, its closing brace at
// two.
struct DisplayCase {
    const char* title;
    std::string reply;
    std::string display;
};

// Holds both overloads to the same display. Replies that are not JSON pass through here too, so
// the second overload must also cope with the result of a failed parse, which is handed on without
// a check.
void expect_displays(const std::vector<DisplayCase>& cases) {
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(redact(c.reply), c.display);
        // Masked after reading, as the sign-in has it, as well as while reading.
        json::ParseResult read = json::parse(c.reply);
        EXPECT_EQ(redact(c.reply, read), c.display);
    }
}

// The layout does not keep the order of the reply: Errors comes first there and Data comes first
// in the display. In the sign-in reply the whole Token object turns into one mark, so its Until is
// gone as well.
TEST(Redact, WorkedExamples) {
    expect_displays({
        {"reply with errors",
         R"({"Errors":[{"Code":7,"Text":"пример"}],"Data":null,"Sum":1.50,"Note":"a<b","List":[]})",
         "{\n"
         "    \"Data\": null,\n"
         "    \"Errors\": [\n"
         "      {\n"
         "        \"Code\": 7,\n"
         "        \"Text\": \"пример\"\n"
         "      }\n"
         "    ],\n"
         "    \"List\": [],\n"
         "    \"Note\": \"a\\u003cb\",\n"
         "    \"Sum\": 1.5\n"
         "  }"},
        {"sign-in reply",
         R"({"Data":{"Token":{"Value":"abc","Until":17}},"Errors":[]})",
         "{\n"
         "    \"Data\": {\n"
         "      \"Token\": \"…\"\n"
         "    },\n"
         "    \"Errors\": []\n"
         "  }"},
    });
}

struct NameCase {
    const char* name;
    bool masked;
};

// A name is secret when it holds one of certain fragments, with letter case and the separators
// "_", "-", "." and space left out of account, so "to_ken" counts. A no-break space or a byte that
// is not UTF-8 inside the fragment breaks it, while such a byte after it does no harm. "Key",
// "api" and "pass" alone are too little. U+0130 matches as an i, in line with simple_lower further
// down and not with simple_fold, which leaves it as it is.
TEST(Redact, SecretNames) {
    const NameCase cases[] = {
        {"Token", true}, {"TOKEN", true}, {"ACCESS_TOKEN", true}, {"accessToken", true},
        {"RefreshToken", true}, {"TokenExpiry", true}, {"Password", true}, {"NewPassword", true},
        {"password_hint", true}, {"ApiKey", true}, {"APIKEY", true}, {"apiKey", true}, {"XApiKey", true},
        {"API\u212AEY", true},  // Kelvin sign in place of K
        {"api_key", true}, {"X-API-KEY", true}, {"api-key", true}, {"Api Key", true}, {"api.key", true},
        {"pwd", true}, {"UserPwd", true}, {"passwd", true}, {"secret", true}, {"ClientSecret", true},
        {"Authorization", true}, {"AUTHOR\u0130ZATION", true}, {"to_ken", true},
        {"pass", false}, {"Login", false}, {"Key", false}, {"api", false}, {"tokn", false}, {"", false},
        {"api\u00A0key", false}, {"apikey\xFF", true}, {"api\xFFkey", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_secret_name(c.name), c.masked);
        const std::string reply = std::string("{\"") + c.name + "\":\"v\"}";
        const std::string shown = c.masked ? "\"…\"" : "\"v\"";
        json::ReadResult read = json::read(reply);
        ASSERT_TRUE(read.ok);
        // The expected name makes the same trip through reader and writer as the displayed one,
        // since a byte that is not UTF-8 comes out as U+FFFD: "apikey\xFF" does not end in \xFF in
        // the display. Putting bare quotation marks around the name works because no name in the
        // table holds a quotation mark or a backslash.
        const std::string name = json::write_compact(json::read("\"" + read.value.members[0].name + "\"").value);
        EXPECT_EQ(redact(reply), "{\n    " + name + ": " + shown + "\n  }");
    }
}

// The kind of value makes no difference in JSON: null, 0, false, an array and even an empty string
// are masked, whereas an empty quoted value in a text that is not JSON stays. What follows a
// masked value must still be handled at its own depth, so after the Token object the member b is
// opened, its Password masked and d shown. "Token" as an array element names no member and stays.
TEST(Redact, MaskingReachesEveryDepthButNotInsideMaskedValues) {
    expect_displays({
        {"masked values of every kind",
         R"({"a":{"token":{"x":1}},"p1":{"password":null},"p2":{"password":0},"p3":{"password":false},"p4":{"password":""},"p5":{"apikey":[1]}})",
         "{\n    \"a\": {\n      \"token\": \"…\"\n    },\n    \"p1\": {\n      \"password\": \"…\"\n    },\n"
         "    \"p2\": {\n      \"password\": \"…\"\n    },\n    \"p3\": {\n      \"password\": \"…\"\n    },\n"
         "    \"p4\": {\n      \"password\": \"…\"\n    },\n    \"p5\": {\n      \"apikey\": \"…\"\n    }\n  }"},
        {"arrays of objects, an array inside an array",
         R"([{"Token":1},[[{"Token":2,"b":"x"}]],"Token"])",
         "[\n    {\n      \"Token\": \"…\"\n    },\n    [\n      [\n        {\n          \"Token\": \"…\",\n"
         "          \"b\": \"x\"\n        }\n      ]\n    ],\n    \"Token\"\n  ]"},
        {"values are never inspected", R"({"note":"password=123"})", "{\n    \"note\": \"password=123\"\n  }"},
        {"secret names inside a masked value, then more members",
         R"({"Token":{"Password":{"ApiKey":1},"x":2},"b":{"Password":3,"c":[{"token":4}]},"d":5})",
         "{\n    \"Token\": \"…\",\n    \"b\": {\n      \"Password\": \"…\",\n      \"c\": [\n        {\n"
         "          \"token\": \"…\"\n        }\n      ]\n    },\n    \"d\": 5\n  }"},
        {"a masked value that closes its object",
         R"({"a":{"x":1,"token":{"y":[1,{"password":2}]}},"z":{"k":1}})",
         "{\n    \"a\": {\n      \"token\": \"…\",\n      \"x\": 1\n    },\n    \"z\": {\n      \"k\": 1\n    }\n  }"},
    });
}

// Names sort by byte value, which gives 1, B, _x, a, b. Numbers pass through a double:
// 9007199254740993 lies halfway between two doubles and becomes 9007199254740992. Plain digits
// serve from 0.000001 up to below 1e21; beyond that an exponent is written, and 21 nines round up
// to 1e+21. A number too small becomes zero and keeps its sign. One too large, such as 1e400,
// makes the whole reply count as not JSON, so it comes back without any layout.
TEST(Redact, OrderRepeatsNumbersAndStrings) {
    expect_displays({
        {"key order", R"({"b":1,"a":2,"_x":3,"B":4,"1":5})",
         "{\n    \"1\": 5,\n    \"B\": 4,\n    \"_x\": 3,\n    \"a\": 2,\n    \"b\": 1\n  }"},
        {"repeated name keeps the last", R"({"a":1,"a":2})", "{\n    \"a\": 2\n  }"},
        {"repeated secret name", R"({"Token":"x","Token":"y"})", "{\n    \"Token\": \"…\"\n  }"},
        {"1.50", "1.50", "1.5"},
        {"1E2", "1E2", "100"},
        {"-0", "-0", "-0"},
        {"0.000001", "0.000001", "0.000001"},
        {"1e-7", "0.0000001", "1e-7"},
        {"1e20", "1e20", "100000000000000000000"},
        {"1e21", "1e21", "1e+21"},
        {"21 nines", "999999999999999999999", "1e+21"},
        {"2^53 + 1", "9007199254740993", "9007199254740992"},
        {"1e-400", "1e-400", "0"},
        {"-1e-400", "-1e-400", "-0"},
        {"1e400 anywhere", R"({"Sum":[1e400],"a":1})", R"({"Sum":[1e400],"a":1})"},
        {"raw less-than", R"("a<b")", R"("a\u003cb")"},
        {"escaped less-than", R"("a\u003Cb")", R"("a\u003cb")"},
        {"escaped slash", R"("a\/b")", R"("a/b")"},
        {"e-acute", R"(["é","\u00e9"])", "[\n    \"é\",\n    \"é\"\n  ]"},
        {"U+2028", "\"\xE2\x80\xA8\"", R"("\u2028")"},
        {"surrogate pair", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {"lone high surrogate", R"("\ud83d")", "\"\xEF\xBF\xBD\""},
        {"invalid UTF-8", "\"a\xFF\"", "\"a\xEF\xBF\xBD\""},
        {"DEL", "\"\x7F\"", "\"\x7F\""},
        {"scalar string", R"(  "text"  )", R"("text")"},
        {"1.0", "1.0", "1"},
        {"true", "true", "true"},
        {"null", "null", "null"},
        {"empty object", " {} ", "{}"},
    });
}

TEST(Redact, TextsThatAreNotJsonComeBackUnchanged) {
    // With nothing secret in them, these come back byte for byte, so \xFF stays \xFF here although
    // a parsed string would show U+FFFD. A byte-order mark, a second value after the first and one
    // level of nesting too many are each enough to make the reply count as plain text.
    expect_displays({
        {"empty", "", ""},
        {"HTML", "<html><body>502</body></html>", "<html><body>502</body></html>"},
        {"failure message", "связи нет: Post \"https://x/\": EOF", "связи нет: Post \"https://x/\": EOF"},
        {"byte-order mark", "\xEF\xBB\xBF{\"Note\":1}", "\xEF\xBB\xBF{\"Note\":1}"},
        {"trailing value", "{\"Note\":1} {}", "{\"Note\":1} {}"},
        {"cut short", "{\"Note\":\"abc", "{\"Note\":\"abc"},
        {"quotation marks, colons and escapes", R"(a "b": "c\u0041", d:"e" \"f\": [1,2])",
         R"(a "b": "c\u0041", d:"e" \"f\": [1,2])"},
        {"invalid bytes kept", "\xFF\xFE", "\xFF\xFE"},
        {"10001 levels", nested_arrays(10001), nested_arrays(10001)},
    });
}

// Text that is not JSON keeps every byte but the values of members whose
// names the masking rule selects.
TEST(Redact, TextShownUnchangedHidesSecretNamedMembers) {
    // A quoted value ends at its first unescaped quotation mark, and the marks around it stay. An
    // object or array goes whole, up to its matching bracket, and leaves a mark without quotation
    // marks. A bare value ends at a comma or a line end, and blanks before the comma are kept:
    // "abc def ," becomes "… ,". A header line is masked to its end, the word Bearer included. A
    // value left open hides the rest of the text, which is why 8000 openings leave a single name
    // and mark.
    expect_displays({
        {"byte-order mark", "\xEF\xBB\xBF{\"Token\":1}", "\xEF\xBB\xBF{\"Token\":…}"},
        {"trailing value", "{\"Token\":1} {}", "{\"Token\":…} {}"},
        {"cut short inside the value", "{\"Token\":\"abc", "{\"Token\":\"…"},
        {"a number beyond a double", R"({"Token":[1e400],"a":1})", R"({"Token":…,"a":1})"},
        {"a raw tab in an error text beside a live token",
         "{\"Data\":{\"Token\":\"live-7f3a\"},\"Errors\":[{\"Code\":1,\"Text\":\"a\tb\"}]}",
         "{\"Data\":{\"Token\":\"…\"},\"Errors\":[{\"Code\":1,\"Text\":\"a\tb\"}]}"},
        {"a comment after the JSON", R"({"Data":{"Token":"live-7f3a"}}<!-- served by x -->)",
         R"({"Data":{"Token":"…"}}<!-- served by x -->)"},
        {"an error page quoting JSON", R"(<pre>{"password": "hunter22", "user":"u"}</pre>)",
         R"(<pre>{"password": "…", "user":"u"}</pre>)"},
        {"blanks and a line break around the colon", "{\"ApiKey\" :\n  \"k-1\",", "{\"ApiKey\" :\n  \"…\","},
        {"a bare value up to the comma", R"({"access_token": abc def , "x": 1})", R"({"access_token": … , "x": 1})"},
        {"a bare value up to the line end", "\"pwd\": abc\r\nnext", "\"pwd\": …\r\nnext"},
        {"an object up to its closing brace", R"({"Token":{"Until":17,"Value":"abc"},"n":1)", R"({"Token":…,"n":1)"},
        {"an escaped name", R"({"\u0054oken":"abc")", R"({"\u0054oken":"…")"},
        {"an escaped quotation mark in the value", R"({"Token":"a\"b","c":1)", R"({"Token":"…","c":1)"},
        {"JSON quoted inside a string", R"({"error":"upstream: {\"Token\":\"abc\"}")",
         R"({"error":"upstream: {\"Token\":\"…\"}")"},
        {"a stray quotation mark before", R"(say "hi {"Token":"abc"})", R"(say "hi {"Token":"…"})"},
        {"an empty value stays", R"({"Token":"","x":1)", R"({"Token":"","x":1)"},
        {"a secret name as a value is no member", R"({"a":"Token", "b":"x")", R"({"a":"Token", "b":"x")"},
        {"other names stay", R"({"Login":"shop","Data":{"X":1})", R"({"Login":"shop","Data":{"X":1})"},
        // Every value read to the end of the text: masked from the first on.
        {"values that never close", repeated(R"("Token":[)", 8000), "\"Token\":…"},
        // Names between single quotation marks, as Python's repr() writes a map.
        {"single-quoted names", "{'Data': {'Token': 'live-7f3a'}, 'Msg': 'x'}", "{'Data': {'Token': '…'}, 'Msg': 'x'}"},
        {"a single-quoted name, a bare value", "it's done: 'pwd' : hunter2x, ok", "it's done: 'pwd' : …, ok"},
        {"an escaped single quotation mark in the value", R"({'Token':'a\'b','c':1})", R"({'Token':'…','c':1})"},
        {"an apostrophe is no name", "it's a token: abc, isn't it", "it's a token: abc, isn't it"},
        {"single-quoted names, values that never close", repeated("'Token':[", 8000), "'Token':…"},
        // The other syntaxes services answer in.
        {"XML elements", "<Data><Token>LIVE-7f3a9c</Token><Until>1</Until></Data>",
         "<Data><Token>…</Token><Until>1</Until></Data>"},
        // A CDATA section's contents are the element's value, blanks and
        // comments before it allowed; one left open runs to the end.
        {"an XML element in CDATA", "<Data><Token><![CDATA[LIVEcdata-12345]]></Token></Data>",
         "<Data><Token><![CDATA[…]]></Token></Data>"},
        {"CDATA between blanks", "<Token> <![CDATA[LIVE-7f3a]]>\n</Token>", "<Token> <![CDATA[…]]>\n</Token>"},
        {"CDATA holding markup", "<Password><![CDATA[a<b>c]]></Password><X>1</X>",
         "<Password><![CDATA[…]]></Password><X>1</X>"},
        {"CDATA left open", "<Token><![CDATA[LIVE-7f3a</Token>", "<Token><![CDATA[…"},
        {"CDATA after a comment", "<Token><!-- c --><![CDATA[LIVE-7f3a]]></Token>",
         "<Token><!-- c --><![CDATA[…]]></Token>"},
        {"a comment before the value", "<Token><!-- c --> LIVE-7f3a</Token>", "<Token><!-- c --> …</Token>"},
        {"a comment left open", "<Token><!-- LIVE-7f3a", "<Token><!-- LIVE-7f3a"},
        {"CDATA sections that never close", repeated("<Token><![CDATA[", 8000), "<Token><![CDATA[…"},
        {"an XML element with a namespace and attributes", "<a:Token x=\"1\">LIVE</a:Token>", "<a:Token x=\"1\">…</a:Token>"},
        {"an XML attribute", "<Session Token=\"LIVE-7f3a9c\" Until='1'/>", "<Session Token=\"…\" Until='1'/>"},
        {"a form or query", "token=LIVE-7f3a9c&expires=3600", "token=…&expires=3600"},
        {"a query in a page", "<a href=\"/x?access_token=LIVE&y=1\">", "<a href=\"/x?access_token=…&y=1\">"},
        {"keys without quotation marks", "{Data: {Token: \"LIVE-7f3a9c\"}, Until: 1}", "{Data: {Token: \"…\"}, Until: 1}"},
        {"a header line", "HTTP/1.1 200\r\nAuthorization: Bearer LIVE-7f3a9c\r\nX: 1", "HTTP/1.1 200\r\nAuthorization: …\r\nX: 1"},
        {"a header field whose name holds dashes", "HTTP/1.1 200\r\nX-Api-Key: LIVE-7f3a9c\r\nX: 1",
         "HTTP/1.1 200\r\nX-Api-Key: …\r\nX: 1"},
        {"a form field named by another attribute",
         "<input type=\"hidden\" name=\"__RequestVerificationToken\" value=\"LIVE-7f3a9c\">",
         "<input type=\"hidden\" name=\"__RequestVerificationToken\" value=\"…\">"},
        {"a meta tag", "<meta name=\"csrf-token\" content=\"LIVE-7f3a9c\">", "<meta name=\"csrf-token\" content=\"…\">"},
        {"a word before a colon in a sentence", "Your token: see below, please", "Your token: see below, please"},
        {"less-than signs in a sentence are no tags", repeated("x<Token y=1 ", 6000), repeated("x<Token y=1 ", 6000)},
    });
}

// The secrets are given decoded, as plain characters, while the reply may write the same
// characters as escapes.
struct SpellingCase {
    const char* title;
    std::string reply;
    std::vector<std::string> secrets;
    std::string display;
};

// Text that is not JSON shows no known secret in any spelling a JSON string
// can give it; the bytes around stay.
TEST(Redact, TextShownUnchangedHidesEverySpellingOfASecret) {
    const std::string token = "TKO+6f6t1e/REUDNW";
    const SpellingCase cases[] = {
        {".NET and PHP escapes", R"({"Echo":"TKN\u002B7f3a9c\/SECRET","X":1e400})", {token},
         R"({"Echo":"…","X":1e400})"},
        {"inside a longer string", R"({"Note":"Bearer TKN\u002b7f3a9c\/SECRET!","X":1e400})", {token},
         R"({"Note":"Bearer …!","X":1e400})"},
        {"any mix, either case of hex digits", R"(["\u0054KN+7F3A9C/SECRE\u0054", "\u0054\u004B\u004e+7f3a9c/SECRET"] 1e400)",
         {"TKN+7F3A9C/SECRET", token}, R"(["…", "…"] 1e400)"},
        {"a Cyrillic password in a reply cut short", R"({"Note":"x \u043f\u0430\u0440\u043E\u043bь y)",
         {"пароль"}, R"({"Note":"x … y)"},
        {"a surrogate pair", R"(["pass\uD83D\uDE00word"])" " 1e400", {"pass\xF0\x9F\x98\x80word"}, R"(["…"] 1e400)"},
        {"a token read with a byte that is not UTF-8", "{\"Echo\":\"ab\xFF" "cdef\"", {"ab\xEF\xBF\xBD" "cdef"},
         "{\"Echo\":\"…\""},
        {"escapes outside a string", R"(error: TKN\u002B7f3a9c\/SECRET)", {token}, "error: …"},
        {"escaped twice: quoted JSON inside quoted JSON", R"(x\\u0053ECRET)", {"SECRET"}, "x…"},
        {"a lone surrogate is no character of the secret", R"(["a\ud800bcdef"])" " 1e400", {"abcdef"},
         R"(["a\ud800bcdef"] 1e400)"},
        {"no secrets", R"(x\u0041)", {}, R"(x\u0041)"},
    };
    for (const SpellingCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(redact(c.reply, c.secrets), c.display);
    }
}

// Secrets as short as "ab" and "b" are masked where they stand alone and left where a letter
// adjoins them: "ab c-b" loses both, "abcb" is untouched. Without this a one-letter secret would
// riddle ordinary words with marks. An empty secret matches nothing.
TEST(Redact, MaskSecretsCoversEverySpelling) {
    const struct {
        std::string text;
        std::vector<std::string> secrets;
        std::string masked;
    } cases[] = {
        {"json: cannot unmarshal number 1234.5 into Errors.Code (want int64)", {"1234.5"},
         "json: cannot unmarshal number … into Errors.Code (want int64)"},
        {R"(связи нет: Post "http://h/?k=S3\u0043RET": EOF)", {"S3CRET"}, R"(связи нет: Post "http://h/?k=…": EOF)"},
        {"ab c-b", {"ab", "", "b"}, "… c-…"},
        {"abcb", {"ab", "", "b"}, "abcb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mask_secrets(c.text, c.secrets), c.masked);
    }
}

// The outermost "[" opens the text and levels 1 to 9999 add a line each. The innermost array is
// empty, so its "]" follows directly on the same line, and levels 9998 down to 0 close on lines of
// their own: 10000 brackets of either kind.
TEST(Redact, TenThousandLevelsAreDisplayed) {
    const std::string display = redact(nested_arrays(10000));
    std::string expected = "[";
    auto line = [&expected](int level, char bracket) {
        expected += "\n  ";
        expected.append(2 * static_cast<std::size_t>(level), ' ');
        expected += bracket;
    };
    for (int level = 1; level < 10000; ++level) line(level, '[');
    expected += "]";
    for (int level = 9998; level >= 0; --level) line(level, ']');
    // The indentation alone comes to about 200 million characters, roughly 100 million on the way
    // in and as many on the way out. EXPECT_TRUE keeps a failure from printing both strings.
    EXPECT_TRUE(display == expected);
}

struct SecretCase {
    const char* title;
    std::string reply;
    std::vector<std::string> secrets;
    std::string display;
};

// Occurrences that overlap merge into one mark: in "xabcdefghijx" the two secrets cover characters
// 1 to 8 and 5 to 10, counted from 0, which leaves "x…x". Occurrences that merely touch keep a
// mark each, so "abcdefabcdef" shows two. Where one secret contains another, the longer match
// decides and no remainder such as "def" is left over.
TEST(Redact, KnownSecrets) {
    // Masking can make two names equal: "xhunter2" and "xs3cr3t!" both become "x…", and the later
    // value, 2, is the one shown. A number is masked as a whole and becomes a string, whether the
    // secret matches its spelling in the reply (1.50) or in the display (1e300 shown as 1e+300).
    const SecretCase cases[] = {
        {"inside a longer string value and as a member name", R"({"Note":"pass is hunter2!","hunter2":1})",
         {"hunter2"}, "{\n    \"Note\": \"pass is …!\",\n    \"…\": 1\n  }"},
        // A map keyed by the session token: the name is masked, and the
        // members follow the names as shown, so the order tells nothing of
        // the secret either.
        {"a member name that is the token", R"({"Data":{"zz":1,"6f1c0e9b":{"Until":17},"00":2}})", {"6f1c0e9b"},
         "{\n    \"Data\": {\n      \"00\": 2,\n      \"zz\": 1,\n      \"…\": {\n"
         "        \"Until\": 17\n      }\n    }\n  }"},
        {"a member name holding the secret, escaped", R"({"a\u0068unter2b":true,"Z":0})", {"hunter2"},
         "{\n    \"Z\": 0,\n    \"a…b\": true\n  }"},
        {"names that become one when masked: the last stays", R"({"xhunter2":1,"xs3cr3t!":2,"y":3})",
         {"hunter2", "s3cr3t!"}, "{\n    \"x…\": 2,\n    \"y\": 3\n  }"},
        {"a masked name keeps the fragment rule of the original", R"({"hunter2Token":"v","Note":"w"})",
         {"hunter2"}, "{\n    \"Note\": \"w\",\n    \"…Token\": \"…\"\n  }"},
        {"escaped in the reply", R"(["x\u0068unter2x"])", {"hunter2"}, "[\n    \"x…x\"\n  ]"},
        {"every occurrence, empty secret ignored", R"("abcdefabcdef")", {"", "abcdef"}, R"("……")"},
        {"a secret inside a longer one", R"("key-abcdef")", {"abc", "abcdef"}, R"("key-…")"},
        {"two secrets that overlap", R"("xabcdefghijx")", {"abcdefgh", "efghij"}, R"("x…x")"},
        {"occurrences of one secret that overlap", R"("abcabcabc!")", {"abcabc"}, R"("…!")"},
        {"in a text that is not JSON", "error: bad key abcdef for abc", {"abc", "abcdef"},
         "error: bad key … for …"},
        {"in a text too deep to be JSON", "[hunter2" + nested_arrays(10001), {"hunter2"}, "[…" + nested_arrays(10001)},
        {"no secrets", R"("abc")", {}, R"("abc")"},
        // Numbers are searched as written in the reply and as displayed; a
        // number that holds a secret is shown as the mask.
        {"in a number as displayed", "[1e300,2]", {"1e+300"}, "[\n    \"…\",\n    2\n  ]"},
        {"in a number as written", "[1.50,2]", {"1.50"}, "[\n    \"…\",\n    2\n  ]"},
        // Strings are searched one at a time: the display's own layout
        // between them is never masked.
        {"across a quotation mark", R"({"a":"bcdefg"})", {"\"bcdefg"}, "{\n    \"a\": \"bcdefg\"\n  }"},
        {"a short secret between letters", R"({"a":"x  y"})", {"  "}, "{\n    \"a\": \"x  y\"\n  }"},
        {"a short secret standing alone", R"({"a":"x - y-z"})", {"-"}, "{\n    \"a\": \"x … y-z\"\n  }"},
        {"across a quotation mark and an escape", R"({"a":"x<y"})", {"\": \"x<"}, "{\n    \"a\": \"x\\u003cy\"\n  }"},
        {"a secret the writer escapes", R"({"a":"x P<ss42 y","P<ss42":1})", {"P<ss42"},
         "{\n    \"a\": \"x … y\",\n    \"…\": 1\n  }"},
        // Eight digits of a longer secret make a number that holds them a piece.
        {"a number that is a piece of a secret", "[12345678,1234567]", {"id-12345678-x"},
         "[\n    \"…\",\n    1234567\n  ]"},
    };
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(redact(c.reply, c.secrets), c.display);
    }
    const std::vector<std::string> secrets = {"ab", "", "b"};
    // The "b" inside "ab" yields no mark of its own, and a comma counts as a boundary just as a
    // blank does.
    EXPECT_EQ(mask_secrets("ab,c,b", secrets), "…,c,…");
}

// The display writes strings escaped: a secret that only the written form
// holds (a value that resembles it, echoed without the escapes) is masked,
// and the display never rebuilds it.
TEST(Redact, SecretsInTheWrittenForm) {
    // Take the first case: the secret has two backslashes, and the JSON text of the reply has the
    // same two, which decode to one. The decoded string therefore does not hold the secret, but
    // writing it doubles the backslash and would produce the secret exactly. Searching decoded
    // strings alone would miss this.
    const struct {
        const char* title;
        std::string secret;
        std::string echoed;  // the JSON text of the string the reply holds
    } cases[] = {
        {"two backslashes", R"(Qw\\er7yZ)", R"(Qw\\er7yZ)"},
        {"a backslash and a quotation mark", R"(Qw\"er7yZ)", R"(Qw\"er7yZ)"},
        {"an ampersand's escape", R"(Qw\u0026er7yZ)", R"(Qw&er7yZ)"},
        {"a tab's escape", R"(Qw\ter7yZ)", R"(Qw\ter7yZ)"},
        {"a line feed's escape", R"(Ab\nCd12x)", R"(Ab\nCd12x)"},
        {"less-than, written escaped", R"(a\u003cb-7f3a9c)", R"(a<b-7f3a9c)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Ordinary words stand on both sides of the echoed value, so the check also fails when the
        // mark swallows more than the secret.
        const std::string reply = R"({"Errors":[{"Code":1,"Text":"bad password )" + c.echoed + R"( ok"}]})";
        const std::string display = redact(reply, std::vector<std::string>{c.secret});
        EXPECT_EQ(display, "{\n    \"Errors\": [\n      {\n        \"Code\": 1,\n"
                           "        \"Text\": \"bad password … ok\"\n      }\n    ]\n  }");
        EXPECT_EQ(display.find(c.secret), std::string::npos);
    }
    // A text the writer escapes that holds no secret is shown as ever.
    EXPECT_EQ(redact(R"(["a<b \"q\" \\ c"])", std::vector<std::string>{"Qw\\\\er7yZ"}),
              "[\n    \"a\\u003cb \\\"q\\\" \\\\ c\"\n  ]");
}

// A string that holds a JSON object or array (a value encoded twice) has the
// values of its secret-named members masked, at any depth of such nesting;
// the string is otherwise shown as it is.
TEST(Redact, StringsThatHoldJson) {
    // The inner text is edited where it stands and not laid out again: the blank after "Password":
    // survives. A masked string keeps its quotation marks, while the number 12345 gives way to a
    // bare mark. Backslashes grow with the nesting: a quotation mark one string deep is shown with
    // one, and two strings deep with three, because the outer string escapes both the inner
    // backslash and the mark.
    expect_displays({
        {"an object in a string", R"({"Data":"{\"Password\": \"DbPass-42x\", \"Login\": \"u\"}"})",
         "{\n    \"Data\": \"{\\\"Password\\\": \\\"…\\\", \\\"Login\\\": \\\"u\\\"}\"\n  }"},
        {"an array in a string", R"(["[{\"token\":12345}]"])", "[\n    \"[{\\\"token\\\":…}]\"\n  ]"},
        {"a string in a string in a string",
         R"({"Data":"{\"Inner\":\"{\\\"Token\\\":\\\"LIVE-7f3a\\\"}\"}"})",
         "{\n    \"Data\": \"{\\\"Inner\\\":\\\"{\\\\\\\"Token\\\\\\\":\\\\\\\"…\\\\\\\"}\\\"}\"\n  }"},
        {"a string that only begins like JSON", R"({"Data":"{\"Password\": \"DbPass-42x\""})",
         "{\n    \"Data\": \"{\\\"Password\\\": \\\"DbPass-42x\\\"\"\n  }"},
        {"a string that holds JSON without secrets", R"({"Data":"{\"a\":1}"})",
         "{\n    \"Data\": \"{\\\"a\\\":1}\"\n  }"},
    });
}

// hide works in place on a parsed value. It goes through arrays to reach the objects in them,
// replaces the whole value of pwd including its member a, and leaves the array element "Token"
// alone because it names no member.
TEST(Redact, HideChangesOnlyObjects) {
    json::Value value = json::read(R"([{"pwd":{"a":1},"x":[{"ApiKey":2}]},"Token"])").value;
    hide(value);
    EXPECT_EQ(json::write_compact(value), R"([{"pwd":"…","x":[{"ApiKey":"…"}]},"Token"])");
}

// In this table fold is the smallest code point among the characters that match each other without
// regard to case: k, K and the Kelvin sign U+212A share K, and the three sigmas share the capital
// one.
struct CaseCase {
    char32_t c;
    char32_t lower;
    char32_t fold;
};

// The two mappings are not interchangeable. The final sigma and U+017F are their own lower case
// yet fold to the capital sigma and to S, so comparing lower-case forms would miss them. The other
// way round, U+0130 lowers to i but folds to itself.
TEST(UnicodeCase, SimpleLowerAndFold) {
    const CaseCase cases[] = {
        {U'A', U'a', U'A'},        {U'a', U'a', U'A'},        {U'k', U'k', U'K'},
        {0x212A, U'k', U'K'},      {0x017F, 0x017F, U'S'},    {U's', U's', U'S'},
        {0x0130, U'i', 0x0130},    {0x0131, 0x0131, 0x0131},  {U'Я', U'я', U'Я'},
        {U'я', U'я', U'Я'},        {U'Σ', U'σ', U'Σ'},        {U'ς', U'ς', U'Σ'},
        {0x1E9E, 0x00DF, 0x00DF},  {0x00DF, 0x00DF, 0x00DF},  {0x01C5, 0x01C6, 0x01C4},
        {0x10400, 0x10428, 0x10400}, {0x10428, 0x10428, 0x10400}, {U'1', U'1', U'1'},
        {0xFFFD, 0xFFFD, 0xFFFD},  {0x13F8, 0x13F8, 0x13F0},  {0xAB70, 0xAB70, 0x13A0},
    };
    for (const CaseCase& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(unicode::simple_lower(c.c), c.lower);
        EXPECT_EQ(unicode::simple_fold(c.c), c.fold);
    }
}

TEST(UnicodeCase, EqualFold) {
    struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Token", "TOKEN", true},   {"token", "to\u212Aen", true}, {"Errors", "errors", true},
        {"Text", "\u017Fext", false}, {"Test", "te\u017Ft", true}, {"Data", "Dat", false},
        {"Код", "кОД", true},       {"\xFF", "\xFE", true},     {"a\xFF", "a", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(unicode::equal_fold(c.a, c.b), c.equal);
    }
}

}  // namespace
