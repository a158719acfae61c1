// The command line: five text options, the help request, the usage text and
// the command-line messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrolin {

// Where the service lives. The production address is the default of -addr;
// the test address is named in its help text.
inline constexpr std::string_view production_address = "https://kkm.webkassa.kz";
inline constexpr std::string_view test_address = "https://devkkm.webkassa.kz";

struct Options {
    std::string addr{production_address};
    std::string login;
    std::string password;
    std::string apikey;
    std::string cashbox;
};

// A stretch of argv memory that carried a secret value: argument index and the
// offset of the value inside it.
struct SecretArgument {
    int index;
    size_t offset;
};

struct ParseOutcome {
    enum class Kind { run, help, error } kind = Kind::run;
    Options options;
    std::string message;  // the command-line message when kind == error
    std::vector<SecretArgument> secrets;
};

ParseOutcome parse_command_line(int argc, const char* const* argv);

// The usage text, every line ending with a line feed.
std::string usage_text(std::string_view program_name);

}  // namespace tavrolin
