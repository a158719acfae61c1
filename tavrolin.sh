#!/usr/bin/env bash
# Runs tavrolin with the options given, in the current directory (the log file
# tavrolin.log is written here). Installs what is missing and builds first;
# an earlier build is reused.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup-deps.sh"
if [[ ! -f "$root/build-release/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_TESTS=OFF >/dev/null
fi
cmake --build "$root/build-release" --target tavrolin -j"$(nproc)" >/dev/null
exec "$root/build-release/tools/tavrolin/tavrolin" "$@"
