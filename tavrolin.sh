#!/usr/bin/env bash
# Runs tavrolin with the options given, in the current directory (the log file
# tavrolin.log is written here). Installs what is missing and builds first;
# an earlier build is reused. The binary is the lean one: libcurl built from
# Debian's curl source with only HTTP and HTTPS, linked in statically.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build-release"
binary="$build/tools/tavrolin/tavrolin"
log="$build/last-build.log"
"$root/scripts/setup-deps.sh"

# Folders left by a run as another user (sudo ./tavrolin.sh) cannot be written
# to: say so in one line and how to fix it, rather than fail inside the build.
me=$(id -un)
for folder in "$build" "$root/build-deps"; do
    if [[ -e "$folder" ]]; then
        blocked=$(find "$folder" ! -type l ! -writable -print -quit 2>/dev/null || true)
        fix="sudo chown -R $me: $folder (или удалите его: sudo rm -rf $folder)"
    else
        blocked=$([[ -w "$root" ]] || echo "$root")
        fix="sudo chown $me: $root"
    fi
    if [[ -n "$blocked" ]]; then
        echo "Сборка невозможна: $me не может писать в $blocked (владелец — $(stat -c %U "$blocked"), видимо, после запуска через sudo); исправьте: $fix" >&2
        exit 1
    fi
done
mkdir -p "$build"
# One build at a time in this folder: a second run waits for the first's
# build and then finds it made.
exec 9>"$build/.build.lock"
flock 9

build_lean() {
    { grep -qs '^TAVROLIN_LEAN:BOOL=ON$' "$build/CMakeCache.txt" ||
      cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_TESTS=OFF -DTAVROLIN_LEAN=ON; } &&
    cmake --build "$build" --target tavrolin -j"$(nproc)"
}
# The stages of the build and its percentages, one line per tenth.
progress() {
    awk '/^== / { print; fflush(); next }
         match($0, /^\[ *[0-9]+%\]/) {
             p = int(substr($0, 2, RLENGTH - 3) / 10) * 10
             if (p > shown) { shown = p; printf "== tavrolin: %d%%\n", p; fflush() }
         }'
}
failed() {
    cat "$log" >&2
    echo "Сборка не удалась (подробности выше и в $log)." >&2
    exit 1
}

if [[ ! -x "$binary" ]]; then
    # The first build fetches and compiles curl: it says what it does.
    echo "Первая сборка: несколько минут (libcurl собирается из исходного пакета Debian, если её ещё нет)." >&2
    build_lean 2>&1 | tee "$log" | progress >&2 || failed
    echo "Сборка готова." >&2
else
    # Later builds speak only when they fail, so the report stays the first
    # thing on screen.
    build_lean >"$log" 2>&1 || failed
fi
# One line when Debian serves a newer revision of a library built in
# (scripts/deps/check; its answers are kept for hours, so this is quick).
TAVROLIN_CHECK_MAX_AGE=${TAVROLIN_CHECK_MAX_AGE:-86400} "$root/scripts/deps/check" --brief || true
flock -u 9
exec 9>&-
exec -a tavrolin "$binary" "$@"
