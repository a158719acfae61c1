#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "known_secrets.h"
#include "secret_spellings.h"
#include "signin.h"
#include "text_masking.h"

using namespace tavrolin;

namespace {

struct SpellingRow {
    const char* title;
    std::string text;
    std::vector<std::string> secrets;
    std::string masked;
    bool cut = false;
};

std::string masked(const SpellingRow& row) {
    return mask_spellings(row.text, SpellingSearch(row.secrets), row.cut);
}

}  // namespace

// Each spelling family alone, then stacked; the mask covers the bytes of the
// spelling as it stands in the text.
TEST(SpellingSearch, FindsEverySpelling) {
    const std::string quote_password = "it's\"a$&";
    const SpellingRow rows[] = {
        {"as it stands", "x Pa55word y", {"Pa55word"}, "x … y"},
        {"JSON escapes of either case", R"(x \u0050a55\u0077ORD y)", {"Pa55wORD"}, "x … y"},
        {"a solidus escaped", R"(a\/b\/cdef)", {"a/b/cdef"}, "…"},
        {"a surrogate pair", R"(p\uD83D\uDE00ssword)", {"p\xF0\x9F\x98\x80ssword"}, "…"},
        {"a lone surrogate is U+FFFD", R"(ab\uDC00cdef)", {"ab\xEF\xBF\xBD" "cdef"}, "…"},
        {"escaped twice", R"({\"Password\":\"it's\\\"a$\\u0026\"})", {quote_password},
         R"({\"Password\":\"…\"})"},
        {"escaped three times", R"(\\\"Pa55\\\\u0077ord\\\")", {"Pa55word"}, R"(\\\"…\\\")"},
        {"percent escapes of either case", "?p=P%26ss%3cw0rd%3E&q=1", {"P&ss<w0rd>"}, "?p=…&q=1"},
        {"a '+' for a blank", "?p=my+pass+phrase", {"my pass phrase"}, "?p=…"},
        {"a '+' that is a '+'", "?p=TKN+7f3a9c", {"TKN+7f3a9c"}, "?p=…"},
        {"%2B for a '+'", "?p=TKN%2B7f3a9c", {"TKN+7f3a9c"}, "?p=…"},
        {"HTML named references", "&quot;P&amp;ss&lt;w0rd&gt;&quot;", {"P&ss<w0rd>"}, "&quot;…&quot;"},
        {"HTML numeric references", "P&#38;ss&#x3C;w0rd&#X3e;", {"P&ss<w0rd>"}, "…"},
        {"HTML numeric references without their semicolons", "x P&#38ss&#x3Cw0rd&#62 y", {"P&ss<w0rd>"}, "x … y"},
        {"JSON inside HTML", "&quot;P\\u0026ss&lt;w0rd&gt;", {"P&ss<w0rd>"}, "&quot;…"},
        {"percent inside JSON inside HTML", "x=P%5Cu0026ss&amp;lt;w0rd y", {"P&ss<w0rd"}, "x=… y"},
        {".NET escape in quoted JSON", R"(\"Token\":\"TKN\\u002B7f3a9c/SECRET\")", {"TKN+7f3a9c/SECRET"},
         R"(\"Token\":\"…\")"},
        {"a byte outside UTF-8 for U+FFFD", "Sup\xE4rGeheim42", {"Sup\xEF\xBF\xBDrGeheim42"}, "…"},
        {"U+FFFD for a byte outside UTF-8", "Sup\\ufffdrGeheim42", {"Sup\xE4rGeheim42"}, "…"},
        // Found by fuzzing: an inner layer undone early must not change what
        // the outer ones read.
        {"percent inside JSON escaped four times, a backslash in the secret",
         R"(x=%FF\\\\\\\\u002b%5C%5C)", {"\xFF \\\\"}, "x=…"},
        {"HTML twice inside JSON", R"(\u0026amp;amp;lt;P\u0026amp;amp;gt;ss42 y)", {"<P>ss42"}, "… y"},
        {"overlapping finds become one mask", "abcdefghij", {"abcdefg", "defghij"}, "…"},
        // A secret's own bytes may begin or end inside a character of the
        // text; the mask takes the whole character, or its other half would
        // be left to read as something else.
        {"a find that begins inside a character", "x\xD1\xAEsecret1 y", {"\xAEsecret1"}, "x… y"},
        {"a find that ends inside a character", "x secret1\xD1\xAE y", {"secret1\xD1"}, "x … y"},
        {"nothing found", "nothing here \\u0041 %41 &amp;", {"secret1"}, "nothing here \\u0041 %41 &amp;"},
        {"no secrets", "x \\u0041", {}, "x \\u0041"},
        {"an empty secret", "abc", {""}, "abc"},
    };
    for (const SpellingRow& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(masked(row), row.masked);
    }
}

// Fewer than six characters: only as a whole word, in every spelling; the
// digits of numbers, dates and words that merely hold it stay.
TEST(SpellingSearch, ShortSecretsOnlyAsWholeWords) {
    const SpellingRow rows[] = {
        {"a digit inside numbers", "HTTP 200 OK, Sum 10.05", {"0"}, "HTTP 200 OK, Sum 10.05"},
        {"a digit alone", "code 0, x", {"0"}, "code …, x"},
        {"a year inside a date", "2024-12-15T10:00:00", {"2024"}, "…-12-15T10:00:00"},
        {"a year inside a longer number", "20245 x2024", {"2024"}, "20245 x2024"},
        {"a word inside a word", "nullable null", {"null"}, "nullable …"},
        {"escaped, standing alone", R"(a \u0048TTP b)", {"HTTP"}, "a … b"},
        {"escaped, inside a word", R"(a x\u0048TTP b)", {"HTTP"}, R"(a x\u0048TTP b)"},
        {"percent-encoded, alone", "?p=a%2Bb&", {"a+b"}, "?p=…&"},
        {"Cyrillic letters count as letters", "парольabc abc", {"abc"}, "парольabc …"},
        {"blanks of two", "x  y, \"  \"", {"  "}, "x  y, \"…\""},
        {"six characters anywhere", "x123456y", {"123456"}, "x…y"},
    };
    for (const SpellingRow& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(masked(row), row.masked);
    }
}

// A text cut at the read limit: a beginning of four characters or more that
// runs into the end is masked, even behind a cut escape or character.
TEST(SpellingSearch, BeginningCutAtTheLimit) {
    const std::string token = "TKN-9f8e7d6c5b4a3-SECRET1";
    const SpellingRow rows[] = {
        {"twelve of the token's characters", R"(…","Echo":"TKN-9f8e7d6c)", {token}, R"(…","Echo":"…)", true},
        {"the password's first eight", "Your password Kz7-Almaty", {"Kz7-Almaty-2024"}, "Your password …", true},
        {"behind a cut escape", R"(x "TKN-9f8\u00)", {token}, "x \"…", true},
        {"escaped, then cut", R"(x "TKN\u002D9f8)", {token}, "x \"…", true},
        {"three characters are not enough", "x TKN", {token}, "x TKN", true},
        {"not cut: no beginning shorter than a piece is masked", "x TKN-9f8", {token}, "x TKN-9f8", false},
        {"exactly four characters", "x TKN-", {token}, "x …", true},
        {"a short secret's beginning inside a word", "xKz7-", {"Kz7-A"}, "xKz7-", true},
        {"the secret's first byte completes a character the text began", "x \xEF\xBF\x9AKz7-Alm",
         {"\x9AKz7-Almaty-2024"}, "x …", true},
    };
    for (const SpellingRow& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(masked(row), row.masked);
    }
}

// Echoes no reading undoes still leave at most seven characters of a secret
// of eight or more: every run of eight of its characters is masked, ASCII
// letters in either case, in the text and in each of its readings.
TEST(SpellingSearch, PiecesOfEightCharacters) {
    const std::string password = "P@ss/w0rd!Пр";
    const std::string token = "TKN-9f8e7d6c5b4a+/x";
    const SpellingRow rows[] = {
        {"UTF-8 read as CP1251", "x P@ss/w0rd!РџСЂ y", {password}, "x …РџСЂ y"},
        {"upper case", "x P@SS/W0RD!ПР y", {password}, "x …Р y"},
        {"bytes as \\x escapes", R"(x P@ss/w0rd!\xd0\x9f\xd1\x80 y)", {password}, "x … y"},
        {"quoted-printable", "x P@ss/w0rd!=D0=9F=D1=80 y", {password}, "x …=D0=9F=D1=80 y"},
        {"%u escapes", "x P@ss/w0rd!%u041F%u0440 y", {password}, "x … y"},
        {"\\u{} escapes", R"(x P\u{40}ss/w0rd!\u{41F}\u{440} y)", {password}, "x … y"},
        {"HTML's other named references", "x P&commat;ss&sol;w0rd&excl;Пр y", {password}, "x … y"},
        {"&apos;", "x it&apos;s&quot;a$&amp; y", {"it's\"a$&"}, "x … y"},
        {"a token with its tail cut off", "token TKN-9f8e7d6c... ok", {token}, "token …... ok"},
        {"a run of pieces in the middle", "x 9F8E7D6C5B4A y", {token}, "x … y"},
        {"seven characters are not a piece", "x TKN-9f8 y", {token}, "x TKN-9f8 y"},
        {"upper case, every letter folded (a to z)", "x QUIZ-JAZZ-7F y", {"quiz-jazz-7f"}, "x … y"},
        {"\\u{} of six digits", R"(x Pw-12\u{01F600} y)", {"Pw-12\xF0\x9F\x98\x80"}, "x … y"},
        {"a secret of seven characters has no pieces", "x P@SS/W0 y", {"P@ss/w0"}, "x P@SS/W0 y"},
        {"a blank at the edge of a piece is not masked", "key int-key-7f3a.", {" int-key-7f3a "}, "key ….", false},
    };
    for (const SpellingRow& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(masked(row), row.masked);
    }
}

// The Base64 of a secret alone is known with it; of Basic credentials only
// the runs that reach the password are pieces (the user name is no secret).
TEST(SpellingSearch, PiecesOfDerivedForms) {
    KnownSecrets secrets;
    secrets.add_typed("P@ss/w0rd!Пр");
    secrets.add_received("TKN-9f8e7d6c5b4a+/x");
    secrets.add_address("https://integrator-login:S3CRETpw@example.kz");
    const SpellingSearch search(secrets.list());
    const struct {
        const char* title;
        std::string text;
        std::string masked;
    } rows[] = {
        {"the Base64 of the password", "p=UEBzcy93MHJkIdCf0YA=", "p=…"},
        {"the Base64 of the token, URL-safe, without padding", "t=VEtOLTlmOGU3ZDZjNWI0YSsveA", "t=…"},
        {"the credentials whole", "Basic aW50ZWdyYXRvci1sb2dpbjpTM0NSRVRwdw==", "Basic …"},
        {"the credentials' runs that reach the password", "x ci1sb2dpbjpTM0NSRVRw y", "x ci1… y"},
        {"the runs of the user name alone", "x aW50ZWdyYXRvci1sb2dp y", "x aW50ZWdyYXRvci1sb2dp y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(mask_spellings(row.text, search), row.masked);
    }
}

// A password of Cyrillic letters alone echoed by a service that read its UTF-8
// as Windows-1251: no ASCII run of it is left to find, so the misread form is
// a secret of its own, whole and in pieces.
TEST(SpellingSearch, MisreadAsCp1251) {
    EXPECT_EQ(misread_as_cp1251("\xD0\xBF\xD0\xB0\xD1\x80 x\x98"), "\xD0\xA0\xD1\x97\xD0\xA0\xC2\xB0\xD0\xA1\xD0\x82 x\xC2\x98");
    KnownSecrets secrets;
    secrets.add_typed("парольсекрет");
    secrets.add_received("токен-обновления");
    const SpellingSearch search(secrets.list());
    const struct {
        const char* title;
        std::string text;
        std::string masked;
    } rows[] = {
        {"the password misread whole", R"({"a":"РїР°СЂРѕР»СЊСЃРµРєСЂРµС‚"})", R"({"a":"…"})"},
        {"a run of it", "bad: РїР°СЂРѕР»Сњ", "bad: …њ"},
        {"a received value misread", "t=С‚РѕРєРµРЅ-РѕР±РЅРѕРІР»РµРЅРёСЏ", "t=…"},
        {"ordinary misread text", "РџСЂРёРІРµС‚", "РџСЂРёРІРµС‚"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(mask_spellings(row.text, search), row.masked);
    }
}

// A secret that ends in a character beyond U+FFFF, escaped as a surrogate
// pair at the very end of the text: the pair is read as one character
// wherever it stands, the text's last bytes included.
TEST(SpellingSearch, SurrogatePairAtTheEnd) {
    const std::string secret = "Pw-12\xF0\x9F\x98\x80";  // ends in U+1F600
    const SpellingRow rows[] = {
        {"the last six bytes of the text", R"(bad Pw-12\uD83D\uDE00)", {secret}, "bad …"},
        {"escaped twice", R"(bad Pw-12\\uD83D\\uDE00)", {secret}, "bad …"},
        {"followed by one more byte", R"(bad Pw-12\uD83D\uDE00.)", {secret}, "bad ….", },
        {"a second half out of range is no pair", R"(bad Pw-12\uD83D\uE000)", {secret}, R"(bad Pw-12\uD83D\uE000)"},
    };
    for (const SpellingRow& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(masked(row), row.masked);
    }
    EXPECT_EQ(read_as_string(R"(Pw-12\uD83D\uDE00)"), secret);
    EXPECT_EQ(read_as_string(R"(Pw-12\uD83D\uE000)"), "Pw-12\xEF\xBF\xBD\xEE\x80\x80");
}

// Quoting piled far deeper than any service nests stays linear: the search
// stops after a fixed number of readings.
TEST(SpellingSearch, ReadingsAreBounded) {
    const std::string secret = "Pa55\"word";
    auto quoted = [&secret](int times) {
        std::string text = secret;
        for (int level = 0; level < times; ++level) {
            std::string escaped;
            for (char c : text) {
                if (c == '\\' || c == '"') escaped += '\\';
                escaped += c;
            }
            text = escaped;
        }
        return text;
    };
    const SpellingSearch search(std::vector<std::string>{secret});
    EXPECT_EQ(mask_spellings("x " + quoted(most_readings - 1), search), "x …");
    const std::string too_deep = "x " + quoted(most_readings);
    EXPECT_EQ(mask_spellings(too_deep, search), too_deep);
}

TEST(SpellingSearch, PeerTextOnly) {
    const std::vector<std::string> secrets = {"rize\": net"};
    const std::string text = R"(связи нет: Post "http://h/": failed to parse Location header "/x?rize%22:+net": parse error: Authorize": net/url)";
    const std::size_t quoted = text.find("\"/x");
    const std::vector<Span> peer = {{quoted, text.find(": parse error")}};
    EXPECT_EQ(mask_peer_text(text, peer, SpellingSearch(secrets)),
              R"(связи нет: Post "http://h/": failed to parse Location header "/x?…": parse error: Authorize": net/url)");
}

// A reply without a status line is quoted whole in its failure text: the
// values under secret names in it are masked as in a reply that is not JSON,
// though no known secret spells them.
TEST(SpellingSearch, PeerTextWithSecretNamedMembers) {
    const struct {
        const char* title;
        std::string quoted;
        std::string shown;
    } rows[] = {
        {"JSON quoted", R"("{\"Data\":{\"Token\":\"LIVEtls-98765432\"}}")", R"("{\"Data\":{\"Token\":\"…\"}}")"},
        {"XML", R"("<Data><Token>LIVE-1234567</Token></Data>")", R"("<Data><Token>…</Token></Data>")"},
        {"a form", R"("token=LIVE-1234567&expires=3600")", R"("token=…&expires=3600")"},
        {"no secret name", R"("{\"Data\":{\"Shift\":\"128\"}}")", R"("{\"Data\":{\"Shift\":\"128\"}}")"},
    };
    for (const auto& row : rows) {
        const std::string text = "связи нет: Post \"http://h/\": malformed HTTP response " + row.quoted;
        const std::size_t at = text.find(row.quoted);
        const std::vector<Span> peer = {{at, at + row.quoted.size()}};
        EXPECT_EQ(mask_peer_text(text, peer, SpellingSearch(std::vector<std::string>{"other-secret"})),
                  "связи нет: Post \"http://h/\": malformed HTTP response " + row.shown)
            << row.title;
    }
}

// A failure text quotes a peer's value with escapes of its own (\x for a
// byte): the escapes are a reading like any other, so the secret spelled so
// is masked where it stands.
TEST(SpellingSearch, PeerTextQuotedWithEscapes) {
    const struct {
        const char* title;
        std::string secret;
        std::string quoted;
        std::string shown;
    } rows[] = {
        {"a control byte", "abc\x01" "defgh", R"("http://h:bad/abc\x01defgh")", R"("http://h:bad/…")"},
        {"a byte outside UTF-8", "Tok\xFF" "en12345", R"("http://h/?Tok\xffen12345")", R"("http://h/?…")"},
        {"U+FFFD sent for such a byte", "Pass\xEF\xBF\xBDword9", R"("http://h/?Pass\xffword9")", R"("http://h/?…")"},
    };
    for (const auto& row : rows) {
        const std::string text = "связи нет: Post \"http://h/\": failed to parse Location header " + row.quoted + ": x";
        const std::size_t at = text.find(row.quoted);
        const std::vector<Span> peer = {{at, at + row.quoted.size()}};
        EXPECT_EQ(mask_peer_text(text, peer, SpellingSearch(std::vector<std::string>{row.secret})),
                  "связи нет: Post \"http://h/\": failed to parse Location header " + row.shown + ": x")
            << row.title;
    }
}

TEST(KnownSecrets, LearnsWhatWasTypedAndWhatWasSent) {
    KnownSecrets secrets;
    secrets.add_typed(" int-key-7f3a\t");
    secrets.add_typed("Sup\xE4rGeheim42");
    secrets.add_address("https://u:S3CRET%21pw@example.kz");
    secrets.add_proxies({"http://p:pr0xy-pass@proxy:3128", "proxy2:8080", "", false});
    secrets.add_proxies({"", "http://q:pr0xy2@proxy2:8080", "", false});
    secrets.add("");
    const std::vector<std::string> expected = {
        " int-key-7f3a\t", "int-key-7f3a",          // typed, trimmed as the header writer sends it
        "IGludC1rZXktN2YzYQk=", "aW50LWtleS03ZjNh",  // the Base64 of each
        "Sup\xE4rGeheim42", "Sup\xEF\xBF\xBDrGeheim42",  // typed, as the JSON writer sends it
        "U3Vw5HJHZWhlaW00Mg==", "U3Vw77+9ckdlaGVpbTQy", "U3Vw77-9ckdlaGVpbTQy",  // and URL-safe
        "Sup\xD0\xB4rGeheim42",  // its byte read as Windows-1251
        "S3CRET%21pw", "UzNDUkVUJTIxcHc=", "S3CRET!pw", "UzNDUkVUIXB3",  // the address's password typed and decoded
        "dTpTM0NSRVQhcHc=", "dTpTM0NSRVQhcHc",      // u:S3CRET!pw as Basic credentials, and unpadded
        "pr0xy-pass", "cHIweHktcGFzcw==", "cDpwcjB4eS1wYXNz",  // the proxy's
        "pr0xy2", "cHIweHky", "cTpwcjB4eTI=", "cTpwcjB4eTI",
    };
    EXPECT_EQ(std::vector<std::string>(secrets.values().begin(), secrets.values().end()), expected);
    // The pieces of the credentials leave out the characters of "u:" alone
    // ("dTp" carries the user and the colon, the next the password's first bits).
    const SecretList list = secrets.list();
    ASSERT_EQ(list.pieces_from.size(), list.values.size());
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        const bool credentials = list.values[i].starts_with("dTp") || list.values[i].starts_with("cDp") ||
                                 list.values[i].starts_with("cTp");
        EXPECT_EQ(list.pieces_from[i], credentials ? 2u : 0u) << list.values[i];
    }
}

// The credentials of a password whose Base64 holds '+' and '/' are known in
// the URL-safe alphabet too: every run of eight of them holds one of the two,
// so no piece of the standard form finds the URL-safe echo.
TEST(KnownSecrets, CredentialsInTheUrlSafeAlphabet) {
    KnownSecrets secrets;
    secrets.add_address("https://u:%FB%FF%BF%FB%FF%BF%FB%FF%BF%FB%FF%BF@example.kz");
    const std::string echo = "Authorization: Basic dTr7_7_7_7_7_7_7_78";
    EXPECT_EQ(mask_spellings(echo, SpellingSearch(secrets.list())), "Authorization: Basic …");
}

TEST(KnownSecrets, LearnsTheValuesOfAnUnreadableSignInReply) {
    KnownSecrets secrets;
    learn_unreadable_reply(secrets, R"({"Data":{"Token":"T-live\u002D7f3a9c","RefreshToken":null}}<!-- -->)");
    const std::vector<std::string> expected = {"T-live\\u002D7f3a9c", "VC1saXZlXHUwMDJEN2YzYTlj", "T-live-7f3a9c",
                                               "VC1saXZlLTdmM2E5Yw=="};
    EXPECT_EQ(std::vector<std::string>(secrets.values().begin(), secrets.values().end()), expected);
    // Inside an array or object under a secret name, and without the blanks
    // a service would trim from its echo.
    KnownSecrets nested;
    learn_unreadable_reply(nested, R"({"Token":["AbcDefGh1"],"Password":"Pw-9z   ",} AbcDefGh1)");
    const std::vector<std::string> expected_nested = {"[\"AbcDefGh1\"]", "WyJBYmNEZWZHaDEiXQ==", "AbcDefGh1",
                                                      "QWJjRGVmR2gx", "Pw-9z   ", "UHctOXogICA=", "Pw-9z"};
    EXPECT_EQ(std::vector<std::string>(nested.values().begin(), nested.values().end()), expected_nested);
    EXPECT_EQ(mask_spellings("{\"Token\":…,} AbcDefGh1", SpellingSearch(nested.values())), "{\"Token\":…,} …");
    KnownSecrets many;
    std::string reply;
    for (int i = 0; i < 20; ++i) reply += "\"token\":\"value-" + std::to_string(i) + "\",";
    learn_unreadable_reply(many, reply);
    // Each value read as it stands (no decoding to add) and its Base64.
    EXPECT_EQ(many.values().size(), 2 * most_values_learnt);
}
