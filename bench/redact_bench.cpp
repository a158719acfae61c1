// redact on the replies it may meet, beside memcpy and memset of the same
// sizes for reference. Counters: input and output bytes per second.
//
//   redact_bench                      the benchmarks
//   redact_bench --peak-memory CASE   one redact of CASE (deep, side_by_side),
//                                     then its display size and the peak
//                                     resident size it took, in bytes
//   redact_bench --secret-cost CASE   one redact of a 10000-deep reply with
//                                     a known secret (plain: "Plain42",
//                                     password: "P<ss42", token: "t<k"), then
//                                     its time and the peak resident growth
//                                     beside the display's size; the cases
//                                     of the spelling search at its dearest:
//                                     escapes (a reply of one string of
//                                     escapes that decode to the letters of
//                                     the secrets, each reading a little
//                                     further, with a register as a run
//                                     fills it), long-token (the realistic
//                                     reply against a token of 4096
//                                     characters, every piece of its first
//                                     1024 in the automaton)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <vector>
#include <memory>
#include <string>
#include <string_view>

#include "inputs.h"
#include "redact.h"

namespace {

using namespace tavrolin::bench;

void set_counters(benchmark::State& state, std::size_t in, std::size_t out) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["in_bytes/s"] = benchmark::Counter(in * iterations, benchmark::Counter::kIsRate);
    state.counters["out_bytes/s"] = benchmark::Counter(out * iterations, benchmark::Counter::kIsRate);
    state.counters["in_size"] = static_cast<double>(in);
    state.counters["out_size"] = static_cast<double>(out);
}

void redact_text(benchmark::State& state, const std::string& text) {
    std::size_t out = 0;
    for (auto _ : state) {
        const std::string display = tavrolin::redact(text);
        out = display.size();
        benchmark::DoNotOptimize(display.data());
    }
    set_counters(state, text.size(), out);
}

void BM_RedactRealistic(benchmark::State& state) { redact_text(state, realistic_reply()); }
void BM_RedactNumbers(benchmark::State& state) { redact_text(state, numbers_reply()); }
void BM_RedactDeep(benchmark::State& state) { redact_text(state, nested(10000)); }
void BM_RedactSideBySide(benchmark::State& state) { redact_text(state, side_by_side()); }

// References. memcpy of the realistic reply into a buffer that exists.
void BM_MemcpyInput(benchmark::State& state) {
    const std::string text = realistic_reply();
    std::unique_ptr<char[]> buffer(new char[text.size()]);
    for (auto _ : state) {
        std::memcpy(buffer.get(), text.data(), text.size());
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    set_counters(state, text.size(), text.size());
}

std::size_t display_size(const std::string& text) { return tavrolin::redact(text).size(); }

// memset of a buffer of a deep display's size: into fresh memory, as the
// display itself is, and into memory that is mapped already.
void memset_fresh(benchmark::State& state, std::size_t size) {
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer(new char[size]);
        std::memset(buffer.get(), ' ', size);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    set_counters(state, size, size);
}

void memset_warm(benchmark::State& state, std::size_t size) {
    std::unique_ptr<char[]> buffer(new char[size]);
    std::memset(buffer.get(), 0, size);
    for (auto _ : state) {
        std::memset(buffer.get(), ' ', size);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    set_counters(state, size, size);
}

void BM_MemsetFreshDeep(benchmark::State& state) { memset_fresh(state, display_size(nested(10000))); }
void BM_MemsetWarmDeep(benchmark::State& state) { memset_warm(state, display_size(nested(10000))); }
void BM_MemsetFreshSideBySide(benchmark::State& state) { memset_fresh(state, display_size(side_by_side())); }
void BM_MemsetWarmSideBySide(benchmark::State& state) { memset_warm(state, display_size(side_by_side())); }

BENCHMARK(BM_MemcpyInput);
BENCHMARK(BM_RedactRealistic);
BENCHMARK(BM_RedactNumbers);
BENCHMARK(BM_MemsetFreshDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetWarmDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetFreshSideBySide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetWarmSideBySide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactSideBySide)->Unit(benchmark::kMillisecond);

long peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;  // kilobytes on Linux
}

int measure_peak(std::string_view which) {
    const std::string text = which == "deep" ? nested(10000) : side_by_side();
    const long before = peak_resident_bytes();
    const std::size_t size = tavrolin::redact(text).size();
    const long after = peak_resident_bytes();
    std::printf("case %.*s: input %zu bytes, display %zu bytes, peak resident %ld bytes before, %ld after, "
                "growth %.3f x display\n",
                static_cast<int>(which.size()), which.data(), text.size(), size, before, after,
                static_cast<double>(after - before) / static_cast<double>(size));
    return 0;
}

// A reply at the read limit of 10000 nested arrays, the innermost holding a
// string the writer escapes and then numbers up to 65536 bytes: its display
// is about ten thousand times its size.
std::string deep_reply() {
    std::string text = std::string(10000, '[') + "\"a<b\"";
    const std::size_t closing = 10000;
    while (text.size() + 2 + closing <= 65536) text += ",1";
    return text + std::string(closing, ']');
}

// The cost of known secrets on a reply whose display is ten thousand times
// its size: the secrets with a character the writer escapes must cost what
// the plain one does. One case per process, for its own peak.
// One string of 65 KB: the password's and the token's letters spelled by
// escapes of every family, a stack deeper each time, so that no reading ends
// early and every reading holds near-misses of the secrets.
std::string escapes_reply() {
    const std::string pieces[] = {R"(b\\u0065nch-pa\\u0073swor)", "%2562ench-api-ke", "&amp;#x62;ench",
                                  R"(6f1c0e9b\u0034d2a4c7f8)", "bench-passwor%64x"};
    std::string text = "[\"";
    for (std::size_t i = 0; text.size() + 64 < 65536; ++i) text += pieces[i % std::size(pieces)] + " ";
    return text + "\"]";
}

const std::vector<std::string> run_register = {
    "bench-password", "YmVuY2gtcGFzc3dvcmQ=", "bench-api-key", "YmVuY2gtYXBpLWtleQ==",
    "6f1c0e9b4d2a4c7f8e3b5a1d9c0e7f2b", "NmYxYzBlOWI0ZDJhNGM3ZjhlM2I1YTFkOWMwZTdmMmI=",
};

int measure_secret_cost(std::string_view which) {
    std::vector<std::string> secrets;
    std::string text = deep_reply();
    if (which == "plain") secrets = {"Plain42"};
    else if (which == "password") secrets = {"P<ss42"};
    else if (which == "token") secrets = {"Plain42", "t<k"};
    else if (which == "escapes") {
        secrets = run_register;
        text = escapes_reply();
    } else if (which == "long-token") {
        secrets = run_register;
        std::string token;
        for (std::size_t i = 0; token.size() < 4096; ++i) token += "0123456789abcdef"[(i * 7 + i / 16) % 16];
        secrets.push_back(token);
        text = realistic_reply();
    } else {
        return 2;
    }
    const long before = peak_resident_bytes();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t size = tavrolin::redact(text, secrets).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = peak_resident_bytes();
    std::printf("secret %-8.*s: reply %zu bytes, display %zu bytes, %.3f s, peak resident growth %ld bytes "
                "(display + %.1f MiB)\n",
                static_cast<int>(which.size()), which.data(), text.size(), size, seconds, after - before,
                static_cast<double>(after - before - static_cast<long>(size)) / (1024.0 * 1024.0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--peak-memory") return measure_peak(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--secret-cost") return measure_secret_cost(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("realistic reply: %zu bytes; numbers: %zu bytes; side by side: %zu bytes\n",
                realistic_reply().size(), numbers_reply().size(), side_by_side().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
