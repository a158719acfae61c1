#!/usr/bin/env bash
# Every benchmark of tavrolin in one command, printed as one table:
#   1. the whole run (sign-in and the state question) against the local fake
#      service over HTTP and HTTPS, beside curl with jq and curl with Python's
#      json.tool doing the same two questions and two bare curl calls
#      (hyperfine, medians). HTTPS runs twice: with a store of one test
#      certificate, and with the system's trust store as a user has it (a copy
#      of /etc/ssl/certs plus the test authority, bundle and hashed directory,
#      mounted over /etc/ssl/certs in a private mount namespace, with neither
#      SSL_CERT_FILE nor SSL_CERT_DIR set; needs root). Then the start-up alone
#      (tavrolin -h beside an empty C program, dynamically linked and
#      position-independent as Debian builds programs) and the peak memory of a
#      run beside one curl call;
#   2. the reply display (redact) beside RapidJSON and nlohmann::json on the
#      same replies, in two Google Benchmark runs (medians of repetitions);
#   3. the peak memory of a whole run whose state reply is 10000 nested arrays,
#      beside the largest report line it prints;
#   4. the whole run whose state reply is 64 KiB of ordinary members (Cyrillic
#      names and addresses, dates, sums, nested sections, no secret): its CPU
#      time and peak memory (medians of 15, bench/side_by_side.py), beside
#      another build of tavrolin run in turn with it when --baseline names one.
#      Its wall time beside curl|jq is among the rows of 1.
# Builds in build-bench (Release) and, as root, installs missing Debian
# packages first. The fake service listens on 127.0.0.1 only and stops when
# this script ends. The raw figures stay in the directory named at the end.
#
#   bench/run.sh               everything (a few minutes on 2 cores)
#   bench/run.sh --quick       fewer runs and repetitions
#   bench/run.sh --table DIR   the table again from the raw figures in DIR
#   bench/run.sh --baseline BIN   (with either of the first two) BIN, another
#                              build of tavrolin, beside this one in 4.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"

runs=40 rounds=5 warmup=3 repetitions=5 memory_runs=3 ordinary_runs=15
mode=measure results= baseline=
usage() { echo "usage: bench/run.sh [--quick | --table DIR] [--baseline BIN]" >&2; exit 2; }
while (($# > 0)); do
    case $1 in
        --quick) runs=10 rounds=2 warmup=1 repetitions=2 memory_runs=1 ;;
        --table) mode=table results=${2:-}; [[ -n $results ]] || usage; shift ;;
        --baseline) baseline=${2:-}; [[ -x $baseline ]] || usage; shift ;;
        *) usage ;;
    esac
    shift
done

say() { printf '%s\n' "$*" >&2; }

install_missing() {
    "$root/scripts/setup-deps.sh" --only "$@"
    command -v node >/dev/null 2>&1 || "$root/scripts/setup-deps.sh" --only nodejs
}

build_programs() {
    say "building in $build"
    mkdir -p "$build"
    if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_BENCH=ON -DTAVROLIN_TESTS=OFF \
                 -DTAVROLIN_LEAN=ON &&
           cmake --build "$build" -j2 --target tavrolin compare_bench; } >"$build/bench-build.log" 2>&1; then
        cat "$build/bench-build.log" >&2
        exit 1
    fi
    # The floor of a start-up that loads the C library: a program that does
    # nothing, a position-independent executable with RELRO and immediate
    # binding, as Debian builds programs.
    printf 'int main(void) { return 0; }\n' |
        cc -O2 -fPIE -pie -Wl,-z,relro,-z,now -x c - -o "$build/empty-pie"
}

# The fake service reads a FIFO that only this script holds open for writing:
# however this script ends, the FIFO closes and the service stops; its own
# lifetime bounds it as well.
start_service() {
    mkfifo "$work/keep-service"
    node "$root/bench/fake_service.js" --lifetime 900 <"$work/keep-service" >"$work/service.json" \
        2>"$work/service.err" &
    service=$!
    exec 3>"$work/keep-service"
    trap 'exec 3>&-; kill "$service" 2>/dev/null || true' EXIT
    local _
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
}
address() { jq -r --arg name "$1" '.[$name]' "$work/service.json"; }

login=bench@example.kz password=bench-password apikey=bench-api-key cashbox=SWK00032685
tavrolin_command() {
    printf '%q ' "$tavrolin" -addr "$1" -login "$login" -password "$password" -apikey "$apikey" -cashbox "$cashbox"
}
integrator_command() {
    printf '%q ' "$root/bench/integrator.sh" "$1" "$login" "$password" "$apikey" "$cashbox" "$2"
}

# Each command is checked once to show the state reply before it is timed.
check_reply() {
    local what=$1 output=$2
    if ! grep -q "\"CashboxUniqueNumber\": \"$cashbox\"" "$output"; then
        cat "$output" >&2
        say "$what did not show the state reply"
        exit 1
    fi
}

# Two curl calls and nothing else: the sign-in and the state question with a
# token taken beforehand, timed through sh with its start-up subtracted. The
# trust store is the one the command runs with: sh reads SSL_CERT_FILE and
# SSL_CERT_DIR when it runs the calls (inside the system store's namespace
# they are unset, and curl takes the system's store), as integrator.sh does.
bare_curls_command() {
    local addr=$1
    local trust=' ${SSL_CERT_FILE:+--cacert "$SSL_CERT_FILE"} ${SSL_CERT_DIR:+--capath "$SSL_CERT_DIR"}'
    local call="curl --silent --show-error --fail --max-time 20$trust -H 'Content-Type: application/json'"
    call+=" -H 'X-API-KEY: $apikey' -H 'ApiKey: $apikey' -o /dev/null"
    printf '%s' "$call --data-binary '{\"Login\":\"$login\",\"Password\":\"$password\"}' $addr/api/Authorize && "
    printf '%s' "$call --data-binary '{\"CashboxUniqueNumber\":\"$cashbox\",\"Token\":\"$token\"}'"
    printf '%s' " $addr/api/Cashbox/State"
}

# hyperfine runs each command's runs in a row. The commands of a row are
# timed in rounds instead, one round of each after the other, so that a slow
# spell of a shared machine (seconds long) falls on all of them alike; this
# merges the rounds' JSON files, command by command, into one of the same form:
# every run's wall time, their median and mean, and the mean user and system
# time.
merge_rounds() {
    local out=$1
    shift
    jq -s '{results: [range(0; .[0].results | length) as $i | [.[].results[$i]] as $r
        | {command: $r[0].command, times: [$r[].times[]],
           user: ([$r[].user] | add / length), system: ([$r[].system] | add / length)}
        | .mean = (.times | add / length)
        | .median = (.times | sort | if length % 2 == 1 then .[(length - 1) / 2]
                                     else (.[length / 2 - 1] + .[length / 2]) / 2 end)]}' "$@" >"$out"
}

# The system's trust store with the test authority added, as a directory to
# mount over /etc/ssl/certs: the bundle and the hashed names, as
# update-ca-certificates keeps them.
make_system_store() {
    store="$work/system-certs"
    cp -a /etc/ssl/certs "$store"
    cp "$(address SSL_CERT_FILE)" "$store/tavrolin-bench-authority.pem"
    cat "$(address SSL_CERT_FILE)" >>"$store/ca-certificates.crt"
    openssl rehash "$store" 2>/dev/null
}
# The command prefix that runs a command with the system store mounted, in a
# private mount namespace, without the variables that would name another store.
in_system_store=()
set_system_prefix() {
    in_system_store=(unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs && exec "$@"' "$store"
                     env -u SSL_CERT_FILE -u SSL_CERT_DIR -u CURL_CA_BUNDLE)
}
system_store_available() {
    [[ $(id -u) -eq 0 ]] && unshare -m true 2>/dev/null
}

# One row of the whole-run table: name, address, and the command prefix that
# sets the trust store (none: the variables in the environment).
time_whole_run() {
    local row=$1 addr=$2 shown_by
    shift 2
    "$@" bash -c "$(tavrolin_command "$addr")" >"$work/check.txt"
    check_reply "tavrolin ($row)" "$work/check.txt"
    for shown_by in jq python; do
        "$@" bash -c "$(integrator_command "$addr" "$shown_by")" >"$work/check.txt"
        check_reply "curl and $shown_by ($row)" "$work/check.txt"
    done
    "$@" sh -c "$(bare_curls_command "$addr")" || { say "two curl calls ($row) failed"; exit 1; }
    say "timing the whole run, $row ($runs runs each, in $rounds rounds)"
    local round per_round=$((runs / rounds))
    for round in $(seq "$rounds"); do
        timeout 300 "$@" hyperfine -N --style none --warmup "$warmup" --runs "$per_round" \
            --export-json "$results/run-$row.$round.json" \
            -n tavrolin "$(tavrolin_command "$addr")" \
            -n curl+jq "$(integrator_command "$addr" jq)" \
            -n curl+python "$(integrator_command "$addr" python)" >>"$results/run-$row.txt"
        timeout 300 "$@" hyperfine --shell sh --style none --warmup "$warmup" --runs "$per_round" \
            --export-json "$results/curls-$row.$round.json" -n "2 curls" "$(bare_curls_command "$addr")" \
            >>"$results/run-$row.txt"
    done
    merge_rounds "$results/run-$row.json" "$results/run-$row".*.json
    merge_rounds "$results/curls-$row.json" "$results/curls-$row".*.json
}

time_whole_runs() {
    token=$(curl --silent --fail -H "X-API-KEY: $apikey" \
        --data-binary "{\"Login\":\"$login\",\"Password\":\"$password\"}" "$(address http)/api/Authorize" |
        jq -r .Data.Token)
    time_whole_run http "$(address http)"
    time_whole_run http-64k "$(address ordinary)"
    time_whole_run https-one "$(address https)"
    if system_store_available; then
        make_system_store
        set_system_prefix
        time_whole_run https-system "$(address https)" "${in_system_store[@]}"
        time_whole_run https-system-64k "$(address ordinary_https)" "${in_system_store[@]}"
    else
        say "the run with the system trust store needs root (a private mount namespace): left out"
    fi
}

time_start_up() {
    say "timing the start-up ($((runs * 2)) runs each, in $rounds rounds)"
    local round
    for round in $(seq "$rounds"); do
        timeout 300 hyperfine -N --style none --warmup "$warmup" --runs "$((runs * 2 / rounds))" \
            --export-json "$results/start-up.$round.json" \
            -n empty "$build/empty-pie" -n "tavrolin -h" "$(printf %q "$tavrolin") -h" \
            >>"$results/start-up.txt"
    done
    merge_rounds "$results/start-up.json" "$results/start-up".*.json
}

# Peak memory (max RSS) of a whole run over https and of the larger of curl's
# two calls, with the system store where it can be had.
measure_run_memory() {
    say "measuring the peak memory of a run and of curl ($memory_runs runs each)"
    local prefix=() addr _
    addr=$(address https)
    ((${#in_system_store[@]} > 0)) && prefix=("${in_system_store[@]}")
    local run_peak curl_peak
    run_peak=$(for _ in $(seq "$memory_runs"); do
        timeout 120 "${prefix[@]}" /usr/bin/time -f %M -o "$work/time.txt" \
            "$tavrolin" -addr "$addr" -login "$login" -password "$password" -cashbox "$cashbox" >/dev/null
        echo $(($(tail -n 1 "$work/time.txt") * 1024))
    done | median)
    curl_peak=$(for _ in $(seq "$memory_runs"); do
        timeout 120 "${prefix[@]}" /usr/bin/time -f %M -o "$work/time.txt" sh -c "$(bare_curls_command "$addr")"
        echo $(($(tail -n 1 "$work/time.txt") * 1024))
    done | median)
    printf '%s\n' "run_peak=$run_peak" "curl_peak=$curl_peak" "run_store='${prefix[*]:+system}'" \
        >>"$results/settings.txt"
}

time_displays() {
    say "timing the reply display beside RapidJSON and nlohmann::json ($repetitions repetitions," \
        "$((3 * repetitions)) short ones for the 64 KiB replies)"
    # Repetitions of all benchmarks in random turns, not each one's in a row, so
    # that a slow spell of a shared machine falls on all three libraries alike.
    # A spell lasts seconds: the 64 KiB replies, a tenth of a millisecond each,
    # get many short repetitions, so that a spell covers a few of each
    # library's and the median passes over them.
    local part
    for part in small large; do
        local filter='^(realistic|numbers)/' count=$((3 * repetitions)) min_time=0.05
        if [[ $part == large ]]; then
            filter='^(deep|side_by_side)/' count=$repetitions min_time=0.2
        fi
        timeout 400 "$build/bench/compare_bench" --benchmark_filter="$filter" --benchmark_repetitions="$count" \
            --benchmark_enable_random_interleaving=true \
            --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
            --benchmark_out="$results/compare-$part.json" --benchmark_out_format=json \
            >"$results/compare-$part.txt" 2>"$results/compare-$part.err"
    done
    jq -s '.[0] + {benchmarks: (.[0].benchmarks + .[1].benchmarks)}' "$results/compare-small.json" \
        "$results/compare-large.json" >"$results/compare.json"
}

# The largest report line of a log: a reply display is one report line that
# goes on over the following lines, each of which starts with two spaces.
largest_line() {
    LC_ALL=C awk '
        function close_line() { if (size > largest) largest = size; size = 0 }
        in_reply && substr($0, 1, 2) == "  " { size += length($0) + 1; next }
        { close_line(); in_reply = index($0, "  ответ: ") == 1; size = length($0) + 1 }
        END { close_line(); print largest }' "$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_of() {
    local addr=$1 _
    for _ in $(seq "$memory_runs"); do
        timeout 120 /usr/bin/time -f %M -o "$work/time.txt" \
            "$tavrolin" -addr "$addr" -login "$login" -password "$password" -cashbox "$cashbox" >/dev/null
        echo $(($(tail -n 1 "$work/time.txt") * 1024))
    done | median
}
measure_memory() {
    say "measuring peak memory ($memory_runs runs each)"
    local tiny_peak tiny_line deep_peak deep_line
    tiny_peak=$(peak_of "$(address tiny)")
    tiny_line=$(largest_line tavrolin.log)
    deep_peak=$(peak_of "$(address deep)")
    deep_line=$(largest_line tavrolin.log)
    rm -f tavrolin.log
    printf '%s\n' "tiny_peak=$tiny_peak" "tiny_line=$tiny_line" "deep_peak=$deep_peak" "deep_line=$deep_line" \
        >>"$results/settings.txt"
}

# The whole run on the 64 KiB ordinary reply over http: CPU time and peak
# memory, in turn with the baseline build when one is named.
measure_ordinary() {
    say "measuring the whole run on the 64 KiB ordinary reply ($ordinary_runs runs each, in turn)"
    local addr commands
    addr=$(address ordinary)
    commands=(tavrolin "$(tavrolin_command "$addr")")
    if [[ -n $baseline ]]; then
        commands+=(baseline "$(tavrolin=$baseline; tavrolin_command "$addr")")
        echo "baseline_binary='$baseline'" >>"$results/settings.txt"
    fi
    timeout 600 "$PYTHON" "$root/bench/side_by_side.py" "$ordinary_runs" "$results/ordinary.json" "${commands[@]}" \
        >"$results/ordinary.txt"
}

measure() {
    "$root/scripts/setup-deps.sh"
    install_missing hyperfine jq curl python3 time openssl libbenchmark-dev rapidjson-dev nlohmann-json3-dev
    build_programs
    tavrolin="$build/tools/tavrolin/tavrolin"
    # Debian's interpreter, not a version manager's shim with a start-up of its own.
    export PYTHON
    PYTHON=$(command -v /usr/bin/python3 || command -v python3)

    work=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-bench.XXXXXX")
    results="$work/results"
    mkdir -p "$results" "$work/run"
    {
        echo "when='$(date '+%Y-%m-%d %H:%M'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)'"
        echo "tools='$(curl --version | head -n 1 | cut -d' ' -f1-2), $(jq --version)," \
            "$("$PYTHON" --version) ($PYTHON), $(hyperfine --version)'"
        echo "runs=$runs repetitions=$repetitions memory_runs=$memory_runs"
    } >"$results/settings.txt"

    start_service
    export SSL_CERT_FILE SSL_CERT_DIR
    SSL_CERT_FILE=$(address SSL_CERT_FILE)
    SSL_CERT_DIR=$(address SSL_CERT_DIR)
    # tavrolin writes tavrolin.log in the current directory.
    cd "$work/run"
    time_whole_runs
    time_start_up
    measure_run_memory
    time_displays
    measure_memory
    measure_ordinary
}

# --- the table -------------------------------------------------------------------
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Verdicts are on the ratio itself, not on the two digits shown.
exact_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a / b }'; }
verdict() { awk -v value="$1" -v limit="$2" 'BEGIN { print (value <= limit) ? "met" : "MISSED" }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
figure() { awk -v t="$1" -v unit="$2" 'BEGIN { printf (t >= 100 ? "%.0f %s" : "%.3g %s"), t, unit }'; }
run_median() { jq -r --arg name "$2" '.results[] | select(.command == $name) | .median' "$1"; }
# CPU time (user and system, mean) of a command and every process it started.
run_cpu() { jq -r --arg name "$2" '.results[] | select(.command == $name) | .user + .system' "$1"; }
# CPU time: on a machine that others share it moves far less than wall time,
# and each benchmark runs on one thread, so on a quiet machine the two agree.
display_time() {
    jq -r --arg name "$1_median" '.benchmarks[] | select(.name == $name and (.error_occurred | not))
        | "\(.cpu_time) \(.time_unit) \(.in_size)"' "$results/compare.json" | grep . ||
        { say "no figure for $1 (see $results/compare-*.txt)"; return 1; }
}

print_table() {
    # shellcheck source=/dev/null
    source "$results/settings.txt"
    local scheme file t j p input r unit size a n f worst constant limit verdict met curls_limit
    echo
    echo "tavrolin benchmarks — $when"
    echo "tools: $tools"
    echo
    echo "1. Whole run: sign-in and state question, fake service on 127.0.0.1 (median of $runs runs, wall time)"
    printf '   %-22s %9s %9s %10s %9s %6s %8s %7s %8s %7s\n' "scheme, trust store" "tavrolin" "curl+jq" \
        "curl+python" "2 curls" "t/jq" "t/curls" "cpu t/jq" "cpu t/curls" target
    local row c shown
    for row in http http-64k https-one https-system https-system-64k; do
        file="$results/run-$row.json"
        [[ -f $file ]] || { printf '   %-22s %s\n' "$row" "not measured"; continue; }
        t=$(run_median "$file" tavrolin) j=$(run_median "$file" curl+jq) p=$(run_median "$file" curl+python)
        c=$(run_median "$results/curls-$row.json" "2 curls")
        case $row in
            http) shown="http" ;;
            http-64k) shown="http, 64 KiB state" ;;
            https-one) shown="https, one certificate" ;;
            https-system) shown="https, system store" ;;
            https-system-64k) shown="https, system, 64 KiB" ;;
        esac
        curls_limit=0.25
        [[ $row == https-system* ]] && curls_limit=0.20
        if [[ $row == https-one ]]; then
            verdict=-
        elif [[ $row == *-64k ]]; then
            # The large reply: the ratio to curl|jq alone (the two bare calls
            # move no state of this size through a display).
            verdict=$(verdict "$(exact_ratio "$t" "$j")" 0.12)
        elif [[ $(verdict "$(exact_ratio "$t" "$j")" 0.12) == met &&
                $(verdict "$(exact_ratio "$t" "$c")" "$curls_limit") == met ]]; then
            verdict=met
        else
            verdict=MISSED
        fi
        printf '   %-22s %9s %9s %10s %9s %6s %8s %7s %8s %7s\n' "$shown" "$(ms "$t")" "$(ms "$j")" "$(ms "$p")" \
            "$(ms "$c")" "$(ratio "$t" "$j")" "$(ratio "$t" "$c")" \
            "$(ratio "$(run_cpu "$file" tavrolin)" "$(run_cpu "$file" curl+jq)")" \
            "$(ratio "$(run_cpu "$file" tavrolin)" "$(run_cpu "$results/curls-$row.json" "2 curls")")" "$verdict"
    done
    echo "   times in ms (wall, median); 2 curls: the two requests alone, token known beforehand (sh's"
    echo "   start-up subtracted); cpu: user + system time of the command and its children (means), which"
    echo "   a machine shared with other work disturbs far less than wall time; the verdict is on wall time"
    echo "   target: t/jq <= 0.12, and t/curls <= 0.25 over http, <= 0.20 over https with the system store"
    echo "   (64 KiB state: the state reply is 64 KiB of ordinary members; target t/jq <= 0.12)"
    echo "   system store: /etc/ssl/certs copied, the test authority added to the bundle and the hashed"
    echo "   names, mounted in a private mount namespace; SSL_CERT_FILE and SSL_CERT_DIR unset"
    echo
    local e h
    e=$(run_median "$results/start-up.json" empty) h=$(run_median "$results/start-up.json" "tavrolin -h")
    echo "   Start-up (median of $((runs * 2)) runs): empty PIE C program $(ms "$e") ms, tavrolin -h $(ms "$h") ms," \
        "ratio $(ratio "$h" "$e"); target <= 2.50: $(verdict "$(exact_ratio "$h" "$e")" 2.5)"
    echo "   Peak memory (max RSS, median of $memory_runs runs, https${run_store:+ with the system store}):" \
        "tavrolin run $(mib "$run_peak"), two curl calls $(mib "$curl_peak") (the larger call);" \
        "target run <= curl: $(verdict "$run_peak" "$curl_peak")"
    echo
    echo "2. Reply display, parse + indented write of the same bytes (CPU time, median of" \
        "$((3 * repetitions)) short repetitions for the 64 KiB replies, $repetitions for the deep ones)"
    printf '   %-13s %9s %11s %11s %11s %11s %8s %8s %8s %8s\n' input "in bytes" redact rapidjson nlohmann \
        "fresh fill" r/rapid r/nlohm r/fill target
    for input in realistic numbers deep side_by_side; do
        read -r r unit size < <(display_time "$input/redact")
        read -r a _ _ < <(display_time "$input/rapidjson")
        read -r n _ _ < <(display_time "$input/nlohmann")
        read -r f _ _ < <(display_time "$input/fresh_fill")
        # Replies of ordinary shape: at most half of RapidJSON's time and below
        # nlohmann's. Deep ones: the display's size rules, so within 1.1 times
        # a fresh fill of that size.
        case $input in
            deep | side_by_side) met=$(awk -v r="$r" -v f="$f" 'BEGIN { print (r <= 1.1 * f) ? "met" : "MISSED" }') ;;
            *) met=$(awk -v r="$r" -v a="$a" -v n="$n" 'BEGIN { print (r <= 0.5 * a && r < n) ? "met" : "MISSED" }') ;;
        esac
        printf '   %-13s %9.0f %11s %11s %11s %11s %8s %8s %8s %8s\n' "$input" "$size" "$(figure "$r" "$unit")" \
            "$(figure "$a" "$unit")" "$(figure "$n" "$unit")" "$(figure "$f" "$unit")" \
            "$(ratio "$r" "$a")" "$(ratio "$r" "$n")" "$(ratio "$r" "$f")" "$met"
    done
    echo "   targets: realistic and numbers r/rapid <= 0.50 and r/nlohm below 1.00;" \
        "deep and side_by_side r/fill <= 1.10"
    echo "   redact masks secret-looking members, sorts and merges members, checks UTF-8, writes numbers in"
    echo "   their shortest form; rapidjson (default flags) keeps members in order and duplicates, checks no UTF-8;"
    echo "   nlohmann sorts members, keeps the last duplicate and integers as integers. Neither masks."
    echo "   fresh fill: spaces written into newly allocated memory of the display's size, the floor for"
    echo "   all three, which build the display in memory (the first touch of a page is what costs)."
    echo
    constant=$(awk -v p="$tiny_peak" -v l="$tiny_line" 'BEGIN { printf "%.0f", p - 1.1 * l }')
    limit=$(awk -v l="$deep_line" -v c="$constant" 'BEGIN { printf "%.0f", 1.1 * l + c }')
    echo "3. Peak memory of a whole run (max RSS, median of $memory_runs runs)"
    printf '   %-32s %12s %20s %10s\n' "state reply" "peak" "largest report line" "peak/line"
    printf '   %-32s %12s %20s %10s\n' "{} (tiny)" "$(mib "$tiny_peak")" "$tiny_line B" "-"
    printf '   %-32s %12s %20s %10s\n' "10000 nested arrays (20000 B)" "$(mib "$deep_peak")" "$(mib "$deep_line")" \
        "$(ratio "$deep_peak" "$deep_line")"
    echo "   constant (the tiny run's peak less 1.1 x its largest line): $(mib "$constant")"
    echo "   target: peak <= 1.1 x largest line + constant = $(mib "$limit"): $(verdict "$deep_peak" "$limit")"
    echo
    echo "4. Whole run on the 64 KiB ordinary state over http (CPU time: user + system; peak memory:"
    echo "   max RSS; medians of $ordinary_runs runs taken in turn)"
    local name cpu peak base_cpu base_peak
    if [[ -f $results/ordinary.json ]]; then
        for name in tavrolin baseline; do
            cpu=$(jq -r --arg n "$name" '.[$n].cpu_s // empty' "$results/ordinary.json")
            peak=$(jq -r --arg n "$name" '.[$n].peak_bytes // empty' "$results/ordinary.json")
            [[ -n $cpu ]] || continue
            printf '   %-10s %10s %12s\n' "$name" "$(ms "$cpu") ms" "$(mib "$peak")"
        done
        base_cpu=$(jq -r '.baseline.cpu_s // empty' "$results/ordinary.json")
        if [[ -n $base_cpu ]]; then
            base_peak=$(jq -r '.baseline.peak_bytes' "$results/ordinary.json")
            cpu=$(jq -r '.tavrolin.cpu_s' "$results/ordinary.json")
            peak=$(jq -r '.tavrolin.peak_bytes' "$results/ordinary.json")
            echo "   baseline: ${baseline_binary:-}"
            echo "   cpu $(ratio "$cpu" "$base_cpu") x, peak $(ratio "$peak" "$base_peak") x the baseline;" \
                "target <= 1.10 each: $(verdict "$(exact_ratio "$cpu" "$base_cpu")" 1.1)," \
                "$(verdict "$(exact_ratio "$peak" "$base_peak")" 1.1)"
        else
            echo "   (no baseline named: bench/run.sh --baseline BIN sets another build beside this one)"
        fi
    else
        echo "   not measured"
    fi
    echo
    echo "raw figures: $results"
}

if [[ $mode == measure ]]; then
    measure
fi
print_table
