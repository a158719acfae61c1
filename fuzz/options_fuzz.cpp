// The option parser on any argument list: it never reads past argv, and every
// secret it marks for blanking is exactly the value it took.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "options.h"

using namespace tavrolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Arguments separated by NUL bytes; the program name comes first.
    std::vector<std::string> args{"tavrolin"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);

    // Exactly argc pointers, no terminator: a read past the end is caught.
    const int argc = static_cast<int>(args.size());
    std::unique_ptr<const char*[]> argv(new const char*[args.size()]);
    for (size_t i = 0; i < args.size(); ++i) argv[i] = args[i].c_str();

    ParseOutcome outcome = parse_command_line(argc, argv.get());
    switch (outcome.kind) {
        case ParseOutcome::Kind::help:
            break;
        case ParseOutcome::Kind::error:
            if (!outcome.message.starts_with("flag provided but not defined: -") &&
                !outcome.message.starts_with("flag needs an argument: -") &&
                !outcome.message.starts_with("bad flag syntax: "))
                std::abort();
            break;
        case ParseOutcome::Kind::run: {
            std::vector<std::string> secret_values;
            for (const SecretArgument& secret : outcome.secrets) {
                if (secret.index < 1 || secret.index >= argc) std::abort();
                if (secret.offset > std::strlen(argv[secret.index])) std::abort();
                secret_values.emplace_back(argv[secret.index] + secret.offset);
            }
            // The last value of each secret option is among the blanked ones.
            for (const std::string* value : {&outcome.options.password, &outcome.options.apikey}) {
                if (value->empty()) continue;
                bool found = false;
                for (const std::string& blanked : secret_values) found = found || blanked == *value;
                if (!found) std::abort();
            }
            break;
        }
    }
    if (!usage_text(args[0]).starts_with("Usage of tavrolin:\n")) std::abort();
    return 0;
}
