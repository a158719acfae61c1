#!/usr/bin/env bash
# Runs tavrolin with the options given, in the current directory (the log file
# tavrolin.log is written here). Installs what is missing and builds first;
# an earlier build is reused.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build-release"
"$root/scripts/setup-deps.sh"
mkdir -p "$build"
# The build speaks only when it fails, so the report stays the first thing on screen.
if ! { [[ -f "$build/CMakeCache.txt" ]] ||
       cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_TESTS=OFF; } >"$build/last-build.log" 2>&1 ||
   ! cmake --build "$build" --target tavrolin -j"$(nproc)" >>"$build/last-build.log" 2>&1; then
    cat "$build/last-build.log" >&2
    echo "Сборка не удалась (подробности выше и в $build/last-build.log)." >&2
    exit 1
fi
exec -a tavrolin "$build/tools/tavrolin/tavrolin" "$@"
