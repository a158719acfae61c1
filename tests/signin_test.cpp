#include "signin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tavrolin;

namespace {

struct DecodeCase {
    const char* title;
    std::string reply;
    std::string error;  // empty when the decoding succeeds
    std::string token;
    std::vector<std::pair<std::int64_t, std::string>> errors;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.title;
}

class DecodeSignIn : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSignIn, ReadsTheReply) {
    const DecodeCase& c = GetParam();
    SignInDecoding decoding = decode_sign_in(c.reply);
    EXPECT_EQ(decoding.error, c.error);
    EXPECT_EQ(decoding.ok, c.error.empty());
    if (!decoding.ok) return;
    EXPECT_EQ(decoding.reply.Data.Token, c.token);
    std::vector<std::pair<std::int64_t, std::string>> errors;
    for (const ServiceError& e : decoding.reply.Errors) errors.emplace_back(e.Code, e.Text);
    EXPECT_EQ(errors, c.errors);
}

const std::string want_int = " (want int64)";

INSTANTIATE_TEST_SUITE_P(
    SignIn, DecodeSignIn,
    testing::Values(
        DecodeCase{"token", R"({"Data":{"Token":"abc"},"Errors":[]})", "", "abc", {}},
        DecodeCase{"token and errors", R"({"Errors":[{"Code":-3,"Text":"a"}],"Data":{"Token":" "}})", "", " ",
                   {{-3, "a"}}},
        DecodeCase{"names in other cases", R"({"data":{"TOKEN":"t"},"ERRORS":[{"code":5,"TeXt":"x"}]})", "", "t",
                   {{5, "x"}}},
        DecodeCase{"kelvin sign and long s", "{\"Data\":{\"To\u212Aen\":\"t\"},\"Error\u017F\":[{\"Code\":1}]}", "",
                   "t", {{1, ""}}},
        DecodeCase{"escaped names", R"({"D\u0061ta":{"\u0054oken":"\ud83d\ude00"}})", "", "\xF0\x9F\x98\x80", {}},
        DecodeCase{"near names do not match", R"({"Datas":{"Token":"t"},"Data":{"Tokens":"u"}})", "", "", {}},
        DecodeCase{"unknown members skipped at every level",
                   R"({"X":[1,{"Token":"no"}],"Data":{"Other":{"Token":"no"},"Token":"t"},"Errors":[{"More":true}]})",
                   "", "t", {{0, ""}}},
        DecodeCase{"huge number in a skipped member", R"({"Sum":1e400,"Data":{"Token":"t"}})", "", "t", {}},
        DecodeCase{"null everywhere", R"({"Data":null,"Errors":null})", "", "", {}},
        DecodeCase{"null reply", "null", "", "", {}},
        DecodeCase{"null token keeps the earlier one", R"({"Data":{"Token":"t","Token":null}})", "", "t", {}},
        DecodeCase{"null and empty entries", R"({"Errors":[null,{}]})", "", "", {{0, ""}, {0, ""}}},
        DecodeCase{"errors null empties the list", R"({"Errors":[{"Code":1}],"Errors":null})", "", "", {}},
        DecodeCase{"later token wins", R"({"Data":{"Token":"a"},"Data":{"Token":"b"}})", "", "b", {}},
        DecodeCase{"later list over the earlier one", R"({"Errors":[{"Code":1,"Text":"a"},{"Code":2}],"Errors":[{"Text":"b"}]})",
                   "", "", {{1, "b"}}},
        DecodeCase{"later longer list", R"({"Errors":[{"Code":1}],"Errors":[{"Text":"b"},{"Code":7}]})", "", "",
                   {{1, "b"}, {7, ""}}},
        DecodeCase{"code range", R"({"Errors":[{"Code":-9223372036854775808},{"Code":9223372036854775807},{"Code":-0}]})",
                   "", "", {{INT64_MIN, ""}, {INT64_MAX, ""}, {0, ""}}},
        DecodeCase{"code as string", R"({"Errors":[{"Code":"12"}],"Data":{"Token":"t"}})",
                   "json: cannot unmarshal string into Errors.Code" + want_int, "", {}},
        DecodeCase{"code with fraction", R"({"Errors":[{"Code":12.0}]})",
                   "json: cannot unmarshal number 12.0 into Errors.Code" + want_int, "", {}},
        DecodeCase{"code with exponent", R"({"Errors":[{"Code":1e2}]})",
                   "json: cannot unmarshal number 1e2 into Errors.Code" + want_int, "", {}},
        DecodeCase{"code out of range", R"({"Errors":[{"Code":9223372036854775808}]})",
                   "json: cannot unmarshal number 9223372036854775808 into Errors.Code" + want_int, "", {}},
        DecodeCase{"first mismatch wins", R"({"Data":5,"Errors":"x"})",
                   "json: cannot unmarshal number into Data (want object)", "", {}},
        DecodeCase{"token as bool", R"({"Data":{"Token":true}})",
                   "json: cannot unmarshal bool into Data.Token (want string)", "", {}},
        DecodeCase{"text as array", R"({"Errors":[{"Text":[]}]})",
                   "json: cannot unmarshal array into Errors.Text (want string)", "", {}},
        DecodeCase{"entry as string", R"({"Errors":["x"]})",
                   "json: cannot unmarshal string into Errors (want object)", "", {}},
        DecodeCase{"errors as object", R"({"Errors":{}})",
                   "json: cannot unmarshal object into Errors (want array)", "", {}},
        DecodeCase{"top-level array", R"([{"Data":{"Token":"t"}}])",
                   "json: cannot unmarshal array into the reply (want object)", "", {}},
        DecodeCase{"top-level string", R"("t")", "json: cannot unmarshal string into the reply (want object)", "", {}},
        DecodeCase{"empty reply", "", "unexpected end of JSON input", "", {}},
        DecodeCase{"html page", "<html></html>", "invalid character '<' looking for beginning of value", "", {}},
        DecodeCase{"failure message", "связи нет: Post", "invalid character 'Ñ' looking for beginning of value", "",
                   {}},
        DecodeCase{"build failure message", "не удалось собрать запрос: parse",
                   "invalid character 'Ð' looking for beginning of value", "", {}},
        DecodeCase{"cut short", R"({"Data":{"Token":"abc)", "unexpected end of JSON input", "", {}},
        DecodeCase{"cut inside a literal", R"({"Data":nu)", "invalid character ' ' in literal null (expecting 'l')",
                   "", {}}),
    [](const testing::TestParamInfo<DecodeCase>& info) {
        std::string name;
        for (char c : std::string(info.param.title)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(DecodeSignIn, FailedDecodingStillShowsTheTokenItRead) {
    // The caller masks a token it saw even when the reply did not decode.
    SignInDecoding decoding = decode_sign_in(R"({"Data":{"Token":"secret"},"Errors":[{"Code":"1"}]})");
    EXPECT_FALSE(decoding.ok);
    EXPECT_EQ(decoding.reply.Data.Token, "secret");
}

// The reader's words stay; only the piece of the reply it quotes is masked.
TEST(DecodeSignIn, DecodingErrorMaskedOnlyWhereItQuotesTheReply) {
    const struct {
        const char* title;
        std::string error;
        std::vector<std::string> secrets;
        std::string shown;
    } rows[] = {
        {"a password that is the reader's word", "invalid character 'Ð' looking for beginning of value", {"looking"},
         "invalid character 'Ð' looking for beginning of value"},
        {"a one-character password met", "invalid character '<' looking for beginning of value", {"<"},
         "invalid character '…' looking for beginning of value"},
        {"a number literal rejected", "json: cannot unmarshal number 123456.0 into Errors.Code (want int64)",
         {"123456", "Errors"}, "json: cannot unmarshal number ….0 into Errors.Code (want int64)"},
        {"a kind and a path", "json: cannot unmarshal string into Data.Token (want string)", {"string", "Token"},
         "json: cannot unmarshal string into Data.Token (want string)"},
        {"the end of the text", "unexpected end of JSON input", {"unexpected"}, "unexpected end of JSON input"},
        {"a message of another shape is masked whole", "odd Secret7 text", {"Secret7"}, "odd … text"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(mask_decoding_error(row.error, row.secrets), row.shown);
    }
}

}  // namespace

namespace {

std::vector<std::string> learnt_from(std::string_view reply) {
    KnownSecrets secrets;
    const json::ParseResult read = json::parse(reply);
    if (read.ok) learn_readable_reply(secrets, read.document);
    else learn_unreadable_reply(secrets, reply);
    std::vector<std::string> values;
    for (const std::string& value : secrets.values()) {
        // The Base64 of each value is learnt too; the values alone are listed here.
        if (std::find(values.begin(), values.end(), value) == values.end() && reply.find(value) != std::string::npos)
            values.push_back(value);
    }
    return values;
}

}  // namespace

// Every secret-named value of a sign-in reply is learnt, readable or not:
// strings and numbers, never a literal, at most most_values_learnt.
TEST(LearnSignInReply, EverySecretNamedValue) {
    const struct {
        const char* title;
        std::string reply;
        std::vector<std::string> learnt;
    } cases[] = {
        {"a refresh token beside the token",
         R"({"Data":{"Token":"TKN-1","RefreshToken":"RFR-1a2b3c4d5e"},"Message":"use RFR-1a2b3c4d5e"})",
         {"TKN-1", "RFR-1a2b3c4d5e"}},
        {"inside an object or array under a secret name, numbers too",
         R"({"Secret":{"Value":"abc-123","Parts":["p1",7]},"ApiKey":null,"Token":true,"Pwd":""})",
         {"7", "p1", "abc-123"}},
        {"XML", "<Data><Token>LIVE-7f3a9c</Token></Data>", {"LIVE-7f3a9c"}},
        {"XML in CDATA", "<Data><Token> <![CDATA[LIVEcdata-12345]]> </Token></Data>", {"LIVEcdata-12345"}},
        {"XML after a comment", "<Token><!-- c -->LIVE-7f3a9c</Token>", {"LIVE-7f3a9c"}},
        {"a string that holds JSON",
         R"({"Data":{"Token":"T-abcdef123"},"Inner":"{\"RefreshToken\":\"RFRin-87654321\"}"})",
         {"T-abcdef123", "RFRin-87654321"}},
        {"JSON quoted in a string that holds JSON, literals skipped",
         R"({"a":"{\"b\":\"{\\\"Pwd\\\":\\\"Deep-9876x\\\"}\",\"Token\":null}"})", {"Deep-9876x"}},
        {"a string that only resembles JSON", R"({"a":"{\"Token\":\"NotJson-1\""})", {}},
        {"a form", "token=LIVE-7f3a9c&expires=3600", {"LIVE-7f3a9c"}},
        {"keys without quotation marks", "{Data: {Token: \"LIVE-7f3a9c\"}}", {"LIVE-7f3a9c"}},
        {"a header line", "Authorization: Bearer LIVE-7f3a9c", {"Bearer LIVE-7f3a9c"}},
        {"a header field whose name holds dashes", "X-Api-Key: LIVE-7f3a9c", {"LIVE-7f3a9c"}},
        {"a form field", "<input name=\"__RequestVerificationToken\" value=\"LIVE-7f3a9c\">", {"LIVE-7f3a9c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(learnt_from(c.reply), c.learnt);
    }
    std::string many = "{";
    for (int i = 0; i < 20; ++i) many += "\"token" + std::to_string(i) + "\":\"value-" + std::to_string(i) + "\",";
    many += "\"x\":1}";
    EXPECT_EQ(learnt_from(many).size(), most_values_learnt);
    // Those inside a string that holds JSON count against the same bound.
    std::string inner = R"({"Token":"T-1","Inner":"{)";
    for (int i = 0; i < 20; ++i)
        inner += "\\\"pwd" + std::to_string(i) + "\\\":\\\"value-" + std::to_string(i) + "\\\",";
    inner += R"(\"x\":1}"})";
    EXPECT_EQ(learnt_from(inner).size(), most_values_learnt);
}
