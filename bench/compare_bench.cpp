// The reply display beside what an integrator would reach for instead, on the
// same bytes and in one run: each benchmark reads the reply text and writes it
// back indented by two spaces, end to end.
//
//   redact     reads into the tool's flat document (UTF-8 checked, numbers
//              kept as literals and written in their shortest form, members
//              sorted, duplicates merged), masks secret-looking members and
//              the known secrets of a run's register (filled as a run fills
//              it) and writes the indented form behind a two-space prefix
//   rapidjson  Document::Parse with the default flags (no UTF-8 check, members
//              in reply order, duplicates kept) and PrettyWriter, indent 2,
//              into a StringBuffer
//   nlohmann   nlohmann::json::parse (members sorted, the last duplicate kept,
//              integers kept as 64-bit integers) and dump(2)
//
// None but redact masks anything. Beside them, fresh_fill writes spaces into
// a newly allocated buffer of the display's size: the floor for any program
// that builds the display in memory, as all three do. Names are input/library;
// the counters give the input and output sizes and bytes per second of input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "inputs.h"
#include "known_secrets.h"
#include "redact.h"

namespace {

using namespace tavrolin::bench;

// The register of known secrets as a run fills it before the state
// question: the password and the API key as typed and sent, the service
// address, and the token the sign-in brought. The display searches every
// string of the reply for them.
const tavrolin::KnownSecrets& run_register() {
    static const tavrolin::KnownSecrets secrets = [] {
        tavrolin::KnownSecrets filled;
        filled.add_typed("bench-password");
        filled.add_typed("bench-api-key");
        filled.add_address("https://kkm.webkassa.kz");
        filled.add_received("3b8e2f0d6a9c4e1f8d7b5a2c0e9f1d4b");
        return filled;
    }();
    return secrets;
}

// One display of the text; the returned size keeps the work observable.
std::size_t display_redact(const std::string& text) {
    const std::string display = tavrolin::redact(text, run_register().list());
    benchmark::DoNotOptimize(display.data());
    return display.size();
}

std::size_t display_rapidjson(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) return 0;
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    if (!document.Accept(writer)) return 0;
    benchmark::DoNotOptimize(buffer.GetString());
    return buffer.GetSize();
}

std::size_t display_nlohmann(const std::string& text) {
    // The non-throwing form: a reply that is not JSON gives a discarded value.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    const std::string display = value.dump(2);
    benchmark::DoNotOptimize(display.data());
    return display.size();
}

using Display = std::size_t (*)(const std::string&);

void report(benchmark::State& state, const std::string& text, std::size_t out) {
    if (out == 0) {
        state.SkipWithError("the reply was not read or not written");
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["in_bytes/s"] = benchmark::Counter(text.size() * iterations, benchmark::Counter::kIsRate);
    state.counters["in_size"] = static_cast<double>(text.size());
    state.counters["out_size"] = static_cast<double>(out);
}

void run(benchmark::State& state, const std::string& text, Display display) {
    std::size_t out = 0;
    for (auto _ : state) out = display(text);
    report(state, text, out);
}

void fresh_fill(benchmark::State& state, const std::string& text, std::size_t size) {
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer(new char[size]);
        std::memset(buffer.get(), ' ', size);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    report(state, text, size);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Made once, before any timing, and shared by the three libraries.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"realistic", realistic_reply()},
        {"numbers", numbers_reply()},
        {"deep", nested(10000)},
        {"side_by_side", side_by_side()},
    };
    const std::pair<const char*, Display> libraries[] = {
        {"redact", display_redact},
        {"rapidjson", display_rapidjson},
        {"nlohmann", display_nlohmann},
    };
    for (const auto& [input_name, text] : inputs) {
        const bool large_display = input_name == "deep" || input_name == "side_by_side";
        for (const auto& [library_name, display] : libraries) {
            const std::string name = input_name + "/" + library_name;
            auto* registered = benchmark::RegisterBenchmark(
                name.c_str(), [&text, display = display](benchmark::State& state) { run(state, text, display); });
            registered->Unit(large_display ? benchmark::kMillisecond : benchmark::kMicrosecond);
        }
        const std::size_t display_size = tavrolin::redact(text).size();
        benchmark::RegisterBenchmark((input_name + "/fresh_fill").c_str(),
                                     [&text, display_size](benchmark::State& state) {
                                         fresh_fill(state, text, display_size);
                                     })
            ->Unit(large_display ? benchmark::kMillisecond : benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
