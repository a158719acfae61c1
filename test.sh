#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit and whole-program)
# through CTest: first on the normal build (the lean one: minimal libcurl linked
# in statically), then on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that links the distribution's shared libcurl, so
# that both link forms are tested.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup-deps.sh" --tests
jobs=$(nproc)

echo "== the pinned libraries against what Debian serves (scripts/deps/check)" >&2
"$root/scripts/deps/check" || echo "== a pin is behind or the archives could not be asked (above)" >&2

echo "== build and test" >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLIN_LEAN=ON
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== hardening of the lean binary" >&2
"$root/scripts/check-hardening.sh" "$root/build/tools/tavrolin/tavrolin"

echo "== build and test with sanitizers" >&2
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLIN_SANITIZE=ON \
    -DTAVROLIN_LEAN=OFF
cmake --build "$root/build-sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs" -LE 'slow|setup'

echo "== fuzz targets, a minute each" >&2
"$root/scripts/fuzz-smoke.sh" 60

# The Windows build, smoke-tested under Wine (about 12 minutes from scratch).
# TAVROLIN_SKIP_WINDOWS=1 leaves it out of a quick local run.
if [[ "${TAVROLIN_SKIP_WINDOWS:-0}" != "1" ]]; then
    echo "== Windows build under Wine" >&2
    TAVROLIN_LINUX_BIN="$root/build/tools/tavrolin/tavrolin" "$root/scripts/test-windows.sh"
fi

# The release files (scripts/release.sh) in a minimal Debian 12 root and under
# Wine; skipped with a message where that cannot run (not root, no Debian 12
# apt source). TAVROLIN_SKIP_RELEASE=1 leaves it out of a quick local run.
if [[ "${TAVROLIN_SKIP_RELEASE:-0}" != "1" ]]; then
    echo "== release files" >&2
    "$root/scripts/test-release.sh"
fi
