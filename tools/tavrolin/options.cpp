/*
 * Turns argv into an Options value and writes the usage text, both driven by one table of option
 * definitions. The parser walks the arguments from index 1, finds each name in the table and
 * stores the value through the entry's member pointer. Beside the values it records where secret
 * ones lie in argv, so the caller can blank them there after the copies are made. An error or a
 * help request ends the walk at once.
 */
#include "options.h"

#include "quote.h"
#include "url.h"

namespace tavrolin {

namespace {

// One row drives both parsing and usage. help is a function, so its text is built only when the
// usage text is.
struct OptionDefinition {
    std::string_view name;
    std::string (*help)();
    std::string Options::*value;
    bool secret;
};

std::string addr_help() {
    return "адрес службы; " + std::string(test_address) + " — тестовая";
}

// In the order the options are defined; the usage text sorts them by name.
const OptionDefinition option_definitions[] = {
    {"addr", addr_help, &Options::addr, false},
    {"login", [] { return std::string("логин Webkassa"); }, &Options::login, false},
    {"password", [] { return std::string("пароль"); }, &Options::password, true},
    {"apikey", [] { return std::string("API-ключ из кабинета интегратора"); }, &Options::apikey, true},
    {"cashbox", [] { return std::string("уникальный номер кассы"); }, &Options::cashbox, false},
};

const OptionDefinition* find_option(std::string_view name) {
    for (const OptionDefinition& option : option_definitions)
        if (option.name == name) return &option;
    return nullptr;
}

ParseOutcome fail(std::string message) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::error;
    outcome.message = std::move(message);
    return outcome;
}

}  // namespace

ParseOutcome parse_command_line(int argc, const char* const* argv) {
    ParseOutcome outcome;
    int next = 1;
    while (next < argc) {
        std::string_view argument = argv[next];
        // A lone "-" or a word without a leading minus ends the options; whatever follows is
        // ignored without an error.
        if (argument.size() < 2 || argument[0] != '-') break;
        size_t minuses = 1;
        if (argument[1] == '-') {
            minuses = 2;
            if (argument.size() == 2) {  // "--" ends the options and is consumed
                ++next;
                break;
            }
        }
        std::string_view name = argument.substr(minuses);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return fail("bad flag syntax: " + std::string(argument));
        ++next;

        bool has_value = false;
        std::string_view value;
        // Where the value begins in argv. For "--password=abc" minuses is 2 and equals is 8, so
        // the offset is 11, the index of "a".
        int value_index = next - 1;
        size_t value_offset = 0;
        size_t equals = name.find('=', 1);
        if (equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            value_offset = minuses + equals + 1;
            name = name.substr(0, equals);
            has_value = true;
        }

        const OptionDefinition* option = find_option(name);
        // The table is asked first, so h and help mean help only while no option bears those
        // names.
        if (option == nullptr) {
            if (name == "h" || name == "help") {
                outcome.kind = ParseOutcome::Kind::help;
                return outcome;
            }
            return fail("flag provided but not defined: -" + std::string(name));
        }
        // "-login=" has a value, an empty one, and takes no further argument. Without "=" the next
        // argument is the value even if it starts with a minus.
        if (!has_value) {
            if (next >= argc) return fail("flag needs an argument: -" + std::string(name));
            value = argv[next];
            value_index = next;
            value_offset = 0;
            ++next;
        }
        // A repeated option keeps its last value, while each non-empty secret occurrence adds its
        // own place to the list.
        outcome.options.*(option->value) = std::string(value);
        if (option->secret && !value.empty()) outcome.secrets.push_back({value_index, value_offset});
        // The address's password goes from the process list too: from where
        // it begins, the rest of the argument is blanked.
        if (option->value == &Options::addr) {
            if (const url::PasswordPlace place = url::find_password(value); place.found && place.end > place.start)
                outcome.secrets.push_back({value_index, value_offset + place.start});
        }
    }
    return outcome;
}

std::string usage_text(std::string_view program_name) {
    std::string text = "Usage of " + std::string(program_name) + ":\n";
    const OptionDefinition* sorted[std::size(option_definitions)];
    size_t count = 0;
    for (const OptionDefinition& option : option_definitions) sorted[count++] = &option;
    // Insertion sort of the pointers by name; the table itself keeps its order.
    for (size_t i = 1; i < count; ++i)
        for (size_t j = i; j > 0 && sorted[j]->name < sorted[j - 1]->name; --j) std::swap(sorted[j], sorted[j - 1]);

    // A default-constructed Options supplies the defaults, so the usage text follows the
    // initializers in the header.
    const Options defaults;
    for (size_t i = 0; i < count; ++i) {
        const OptionDefinition& option = *sorted[i];
        text += "  -" + std::string(option.name) + " string\n    \t" + option.help();
        const std::string& default_value = defaults.*(option.value);
        if (!default_value.empty()) text += " (default " + quote(default_value) + ")";
        text += '\n';
    }
    return text;
}

}  // namespace tavrolin
