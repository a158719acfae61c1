/*
 * Runs argument lists through parse_command_line and compares what comes out. One table holds
 * lists that lead to a run and checks four option values; another holds those that end in help or
 * an error and checks the exact message. Two single tests cover the recorded positions of secret
 * values and the usage text. Parsing goes through one helper that supplies the program name, so
 * positions count from it.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrolin;

namespace {

// Takes the vector by value because it inserts the program name at index 0; the first argument a
// test gives is therefore index 1.
ParseOutcome parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tavrolin");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

struct ParseCase {
    const char* title;
    std::vector<const char*> args;
    std::string login, password, addr, cashbox;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.title; }

class ParseRuns : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRuns, ReadsValues) {
    const ParseCase& c = GetParam();
    ParseOutcome outcome = parse(c.args);
    ASSERT_EQ(outcome.kind, ParseOutcome::Kind::run) << outcome.message;
    EXPECT_EQ(outcome.options.login, c.login);
    EXPECT_EQ(outcome.options.password, c.password);
    EXPECT_EQ(outcome.options.addr, c.addr);
    EXPECT_EQ(outcome.options.cashbox, c.cashbox);
}

const std::string prod{production_address};

// A flag without an equals sign takes the next argument whatever it is: in "-login -password y"
// the login becomes "-password", and "y" is then a plain word, which ends reading without an
// error.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseRuns,
    testing::Values(
        ParseCase{"nothing", {}, "", "", prod, ""},
        ParseCase{"double hyphen and equals split at the first", {"--login=a=b", "--password=c"}, "a=b", "c", prod, ""},
        ParseCase{"value taken whatever it looks like", {"-login", "-password", "y"}, "-password", "", prod, ""},
        ParseCase{"a word stops reading", {"x", "-login", "a", "-password", "b"}, "", "", prod, ""},
        ParseCase{"windows-style help is a word", {"/?", "-login", "a"}, "", "", prod, ""},
        ParseCase{"last value wins", {"-login", "a", "-login", "b", "-password", "c"}, "b", "c", prod, ""},
        ParseCase{"empty value accepted", {"-login=", "-password", "c"}, "", "c", prod, ""},
        ParseCase{"empty addr", {"-addr="}, "", "", "", ""},
        ParseCase{"double hyphen ends and is consumed", {"-login", "a", "--", "-password", "b"}, "a", "", prod, ""},
        ParseCase{"lone hyphen stops", {"-", "-login", "a"}, "", "", prod, ""},
        ParseCase{"empty argument stops", {"", "-login", "a"}, "", "", prod, ""},
        ParseCase{"blanks kept", {"-cashbox", "  ", "-addr", "http://x"}, "", "", "http://x", "  "}),
    [](const testing::TestParamInfo<ParseCase>& info) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them
        // distinct, so titles must still differ after the replacement.
        std::string name;
        for (char c : std::string(info.param.title)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(CommandLineErrors, Messages) {
    struct Case {
        std::vector<const char*> args;
        ParseOutcome::Kind kind;
        const char* message;
    };
    // One or two hyphens mean the same, and messages name the flag with one: "--what=x" is
    // reported as -what. Help ends the parse at once, so "-nonsense" after "--h=1" raises no
    // error.
    const Case cases[] = {
        {{"-h"}, ParseOutcome::Kind::help, ""},
        {{"--help"}, ParseOutcome::Kind::help, ""},
        {{"-help=yes"}, ParseOutcome::Kind::help, ""},
        {{"--h=1", "-nonsense"}, ParseOutcome::Kind::help, ""},
        {{"-login"}, ParseOutcome::Kind::error, "flag needs an argument: -login"},
        {{"-Login", "a"}, ParseOutcome::Kind::error, "flag provided but not defined: -Login"},
        {{"--what=x"}, ParseOutcome::Kind::error, "flag provided but not defined: -what"},
        {{"---login"}, ParseOutcome::Kind::error, "bad flag syntax: ---login"},
        {{"-=x"}, ParseOutcome::Kind::error, "bad flag syntax: -=x"},
        {{"--=x"}, ParseOutcome::Kind::error, "bad flag syntax: --=x"},
        {{"-login", "a", "-x"}, ParseOutcome::Kind::error, "flag provided but not defined: -x"},
    };
    for (const Case& c : cases) {
        ParseOutcome outcome = parse(c.args);
        EXPECT_EQ(outcome.kind, c.kind) << c.args[0];
        EXPECT_EQ(outcome.message, c.message) << c.args[0];
    }
}

// With the program name as 0, "--password=pw" is argument 3 and its value starts after the eleven
// characters of "--password=". The key stands alone as argument 5, at offset 0. Neither the login
// nor the empty "-apikey=" adds an entry.
TEST(CommandLineSecrets, RemembersWhereTheValuesStand) {
    ParseOutcome outcome = parse({"-login", "u", "--password=pw", "-apikey", "key", "-apikey="});
    ASSERT_EQ(outcome.kind, ParseOutcome::Kind::run);
    ASSERT_EQ(outcome.secrets.size(), 2u);
    EXPECT_EQ(outcome.secrets[0].index, 3);
    EXPECT_EQ(outcome.secrets[0].offset, 11u);
    EXPECT_EQ(outcome.secrets[1].index, 5);
    EXPECT_EQ(outcome.secrets[1].offset, 0u);
}

TEST(Usage, SortedWithDefault) {
    EXPECT_EQ(usage_text("./t"),
              "Usage of ./t:\n"
              "  -addr string\n"
              "    \tадрес службы; https://devkkm.webkassa.kz — тестовая (default \"https://kkm.webkassa.kz\")\n"
              "  -apikey string\n"
              "    \tAPI-ключ из кабинета интегратора\n"
              "  -cashbox string\n"
              "    \tуникальный номер кассы\n"
              "  -login string\n"
              "    \tлогин Webkassa\n"
              "  -password string\n"
              "    \tпароль\n");
}

}  // namespace
