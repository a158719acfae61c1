// Runs post from the whole-program tests: one client, one or more exchanges.
//   post_driver [--repeat N] [--timing] URL APIKEY [NAME=VALUE ...]
// The body is an object of the NAME=VALUE members. For each exchange the
// status text and the reply text go to standard output, each as its length in
// decimal, a line feed and the bytes, so that any byte can be checked. With
// --timing each exchange's wall time in microseconds goes to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exchange.h"
#include "json.h"
#include "platform.h"

using namespace tavrolin;

namespace {

void write_field(std::string_view text) {
    std::printf("%zu\n", text.size());
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepare_process();
    int repeat = 1;
    bool timing = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--timing") == 0) {
            timing = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: post_driver [--repeat N] [--timing] URL APIKEY [NAME=VALUE ...]\n");
        return 2;
    }
    const std::string url = argv[i];
    const std::string api_key = argv[i + 1];
    json::Value body;
    body.kind = json::Kind::Object;
    for (int k = i + 2; k < argc; ++k) {
        std::string_view member = argv[k];
        size_t equals = member.find('=');
        json::Value value;
        value.kind = json::Kind::String;
        value.text = std::string(member.substr(equals == std::string_view::npos ? member.size() : equals + 1));
        body.members.push_back({std::string(member.substr(0, equals)), std::move(value)});
    }
    HttpClientPtr client = create_client();
    for (int n = 0; n < repeat; ++n) {
        auto started = std::chrono::steady_clock::now();
        Exchange exchange = post(*client, url, api_key, body);
        auto took = std::chrono::steady_clock::now() - started;
        write_field(exchange.status);
        write_field(exchange.reply);
        std::fflush(stdout);
        if (timing)
            std::fprintf(stderr, "%lld\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    }
    return 0;
}
