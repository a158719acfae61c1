#!/usr/bin/env bash
# Every benchmark of tavrolin in one command, printed as one table:
#   1. the whole run (sign-in and the state question) against the local fake
#      service over HTTP and HTTPS, beside curl with jq and curl with Python's
#      json.tool doing the same two questions (hyperfine, medians);
#   2. the reply display (redact) beside RapidJSON and nlohmann::json on the
#      same replies, in one Google Benchmark run (medians of repetitions);
#   3. the peak memory of a whole run whose state reply is 10000 nested arrays,
#      beside the largest report line it prints.
# Builds in build-bench (Release) and, as root, installs missing Debian
# packages first. The fake service listens on 127.0.0.1 only and stops when
# this script ends. Raw figures stay in the directory named at the end.
#
#   bench/run.sh [--quick]     --quick: fewer runs and repetitions
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"

runs=40 warmup=3 repetitions=5 memory_runs=3
if [[ ${1:-} == --quick ]]; then
    runs=10 warmup=1 repetitions=2 memory_runs=1
elif [[ $# -gt 0 ]]; then
    echo "usage: bench/run.sh [--quick]" >&2
    exit 2
fi

say() { printf '%s\n' "$*" >&2; }

# --- what the measurements need --------------------------------------------
install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    ((${#missing[@]} == 0)) && return 0
    if [[ $(id -u) -ne 0 ]]; then
        say "Missing packages; install them with:"
        say "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
    say "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
"$root/scripts/setup-deps.sh"
install_missing hyperfine jq curl python3 time openssl libbenchmark-dev rapidjson-dev nlohmann-json3-dev

# --- build -------------------------------------------------------------------
say "building in $build"
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_BENCH=ON -DTAVROLIN_TESTS=OFF &&
       cmake --build "$build" -j2 --target tavrolin compare_bench redact_bench; } >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    exit 1
fi
tavrolin="$build/tools/tavrolin/tavrolin"
compare_bench="$build/bench/compare_bench"

# Debian's interpreter, not a version manager's shim that adds its own start-up.
python=$(command -v /usr/bin/python3 || command -v python3)

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-bench.XXXXXX")
results="$work/results"
mkdir -p "$results"

# --- the fake service --------------------------------------------------------
# It reads a FIFO that only this script holds open for writing: however this
# script ends, the FIFO closes and the service stops; its lifetime bounds it too.
mkfifo "$work/keep-service"
node "$root/bench/fake_service.js" --lifetime 900 <"$work/keep-service" >"$work/service.json" 2>"$work/service.err" &
service=$!
exec 3>"$work/keep-service"
trap 'exec 3>&-; kill "$service" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [[ -s "$work/service.json" ]] && break
    kill -0 "$service" 2>/dev/null || break
    sleep 0.1
done
if [[ ! -s "$work/service.json" ]]; then
    cat "$work/service.err" >&2
    say "the fake service did not start"
    exit 1
fi
address() { jq -r --arg name "$1" '.[$name]' "$work/service.json"; }
export SSL_CERT_FILE SSL_CERT_DIR
SSL_CERT_FILE=$(address SSL_CERT_FILE)
SSL_CERT_DIR=$(address SSL_CERT_DIR)

login=bench@example.kz password=bench-password apikey=bench-api-key cashbox=SWK00032685
tavrolin_command() {
    printf '%q ' "$tavrolin" -addr "$1" -login "$login" -password "$password" -apikey "$apikey" -cashbox "$cashbox"
}
integrator_command() {
    printf '%q ' "$root/bench/integrator.sh" "$1" "$login" "$password" "$apikey" "$cashbox" "$2"
}
export PYTHON="$python"

# tavrolin writes tavrolin.log in the current directory.
mkdir -p "$work/run"
cd "$work/run"

# --- 1. the whole run --------------------------------------------------------
# Each command is checked once to have got the state reply before it is timed.
check_reply() {
    local what=$1 output=$2
    if ! grep -q "\"CashboxUniqueNumber\": \"$cashbox\"" "$output"; then
        cat "$output" >&2
        say "$what did not show the state reply"
        exit 1
    fi
}
for scheme in http https; do
    addr=$(address "$scheme")
    eval "$(tavrolin_command "$addr")" >"$work/check.txt"
    check_reply "tavrolin over $scheme" "$work/check.txt"
    for shown_by in jq python; do
        eval "$(integrator_command "$addr" "$shown_by")" >"$work/check.txt"
        check_reply "curl and $shown_by over $scheme" "$work/check.txt"
    done
    say "timing the whole run over $scheme ($runs runs each)"
    timeout 300 hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
        --export-json "$results/run-$scheme.json" \
        -n tavrolin "$(tavrolin_command "$addr")" \
        -n curl+jq "$(integrator_command "$addr" jq)" \
        -n curl+python "$(integrator_command "$addr" python)" >"$results/run-$scheme.txt"
done

# --- 2. the display beside RapidJSON and nlohmann::json ----------------------
say "timing the reply display beside RapidJSON and nlohmann::json ($repetitions repetitions)"
timeout 400 "$compare_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_out="$results/compare.json" --benchmark_out_format=json \
    >"$results/compare.txt" 2>"$results/compare.err"

# --- 3. peak memory ------------------------------------------------------------
# The largest report line: a reply display is one report line that goes on
# over the following lines, each of which starts with two spaces.
largest_line() {
    LC_ALL=C awk '
        function close_line() { if (size > largest) largest = size; size = 0 }
        in_reply && substr($0, 1, 2) == "  " { size += length($0) + 1; next }
        { close_line(); in_reply = index($0, "  ответ: ") == 1; size = length($0) + 1 }
        END { close_line(); print largest }' "$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_of() {
    local addr=$1 i
    for i in $(seq "$memory_runs"); do
        timeout 120 /usr/bin/time -f %M -o "$work/time.txt" \
            "$tavrolin" -addr "$addr" -login "$login" -password "$password" -cashbox "$cashbox" >/dev/null
        echo $(($(tail -n 1 "$work/time.txt") * 1024))
    done | median
}
say "measuring peak memory ($memory_runs runs each)"
tiny_peak=$(peak_of "$(address tiny)")
tiny_line=$(largest_line tavrolin.log)
deep_peak=$(peak_of "$(address deep)")
deep_line=$(largest_line tavrolin.log)
rm -f tavrolin.log

# --- the table -----------------------------------------------------------------
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v value="$1" -v limit="$2" 'BEGIN { print (value <= limit) ? "met" : "MISSED" }'; }
median_of() { jq -r --arg name "$2" '.results[] | select(.command == $name) | .median' "$1"; }

echo
echo "tavrolin benchmarks — $(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tools: $(curl --version | head -n 1 | cut -d' ' -f1-2), $(jq --version), $("$python" --version) ($python)," \
    "$(hyperfine --version)"
echo
echo "1. Whole run: sign-in and state question, fake service on 127.0.0.1 (median of $runs runs, wall time)"
printf '   %-6s %12s %12s %15s %16s %8s\n' scheme "tavrolin ms" "curl+jq ms" "curl+python ms" tavrolin/curl+jq target
for scheme in http https; do
    file="$results/run-$scheme.json"
    t=$(median_of "$file" tavrolin) j=$(median_of "$file" curl+jq) p=$(median_of "$file" curl+python)
    printf '   %-6s %12s %12s %15s %16s %8s\n' "$scheme" "$(ms "$t")" "$(ms "$j")" "$(ms "$p")" \
        "$(ratio "$t" "$j")" "$(verdict "$(ratio "$t" "$j")" 0.5)"
done
echo "   target: tavrolin/curl+jq <= 0.50"
echo
# CPU time: on a machine that others share it moves far less than wall time,
# and each benchmark runs on one thread, so on a quiet machine the two agree.
echo "2. Reply display, parse + indented write of the same bytes (CPU time, median of $repetitions repetitions, one run)"
printf '   %-13s %9s %12s %13s %12s %10s %10s %8s\n' input "in bytes" "redact" "rapidjson" "nlohmann" \
    "r/rapid" "r/nlohm" target
time_of() {
    jq -r --arg name "$1_median" \
        '.benchmarks[] | select(.name == $name) | "\(.cpu_time) \(.time_unit) \(.in_size)"' "$results/compare.json"
}
for input in realistic numbers deep side_by_side; do
    read -r r unit size < <(time_of "$input/redact")
    read -r a _ _ < <(time_of "$input/rapidjson")
    read -r n _ _ < <(time_of "$input/nlohmann")
    worst=$(awk -v r="$r" -v a="$a" -v n="$n" 'BEGIN { print (a < n ? r / a : r / n) }')
    printf '   %-13s %9.0f %12s %13s %12s %10s %10s %8s\n' "$input" "$size" \
        "$(printf '%.3g %s' "$r" "$unit")" "$(printf '%.3g %s' "$a" "$unit")" "$(printf '%.3g %s' "$n" "$unit")" \
        "$(ratio "$r" "$a")" "$(ratio "$r" "$n")" "$(awk -v w="$worst" 'BEGIN { print (w < 1) ? "met" : "MISSED" }')"
done
echo "   target: redact faster than both (r/rapid and r/nlohm below 1.00)"
echo "   redact masks secret-looking members, sorts and merges members, checks UTF-8, holds numbers as doubles;"
echo "   rapidjson (default flags) keeps members in order and duplicates, checks no UTF-8; nlohmann sorts"
echo "   members, keeps the last duplicate and integers as integers. Neither masks anything."
echo
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
constant=$(awk -v p="$tiny_peak" -v l="$tiny_line" 'BEGIN { printf "%.0f", p - 1.1 * l }')
limit=$(awk -v l="$deep_line" -v c="$constant" 'BEGIN { printf "%.0f", 1.1 * l + c }')
echo "3. Peak memory of a whole run (max RSS, median of $memory_runs runs)"
printf '   %-38s %14s %20s %12s\n' "state reply" "peak" "largest report line" "peak/line"
printf '   %-38s %14s %20s %12s\n' "{} (tiny)" "$(mib "$tiny_peak")" "$tiny_line B" "-"
printf '   %-38s %14s %20s %12s\n' "10000 nested arrays (20000 B)" "$(mib "$deep_peak")" "$(mib "$deep_line")" \
    "$(ratio "$deep_peak" "$deep_line")"
echo "   constant (tiny run's peak less 1.1 x its largest line): $(mib "$constant")"
echo "   target: peak <= 1.1 x largest line + constant = $(mib "$limit"): $(verdict "$deep_peak" "$limit")"
echo
echo "raw figures: $results"
