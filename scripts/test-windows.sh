#!/usr/bin/env bash
# Smoke-tests the Windows build under Wine: builds tavrolin.exe (with
# scripts/build-windows.sh), the Linux tavrolin to compare it with, and a probe
# of the Windows platform layer, then runs tests/windows/*.test.js with node's
# test runner against fake services on 127.0.0.1.
# test.sh runs it last; it installs the cross toolchain and Wine when missing.
# With TAVROLIN_EXE set, that tavrolin.exe is tested instead of a fresh build
# (the release test passes the one unpacked from the release zip).
# With TAVROLIN_LINUX_BIN set, that Linux tavrolin is compared with instead of
# one built here.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
triplet=x86_64-w64-mingw32
started=$(date +%s)

"$root/scripts/setup-deps.sh" --only wine wine64 openssl
"$root/scripts/setup-deps.sh"
command -v node >/dev/null || { echo "node is needed for the tests" >&2; exit 1; }

if [[ -z "${TAVROLIN_EXE:-}" ]]; then
    "$root/scripts/build-windows.sh"
fi

# test.sh passes the Linux tavrolin its first stage built.
if [[ -z "${TAVROLIN_LINUX_BIN:-}" ]]; then
    echo "== building the Linux tavrolin to compare with" >&2
    cmake -S "$root" -B "$root/build-windows-native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLIN_TESTS=OFF >/dev/null
    cmake --build "$root/build-windows-native" --target tavrolin -j2 >/dev/null
fi

# The probe is built again only when one of its sources (or a header) changed
# since: the release test runs this script a second time.
mkdir -p "$root/build-windows"
probe="$root/build-windows/platform_probe.exe"
probe_sources=("$root/tests/windows/platform_probe.cpp" "$root/tools/tavrolin/platform_windows.cpp"
               "$root/tools/tavrolin/console_text.cpp")
if [[ ! -f "$probe" || -n "$(find "${probe_sources[@]}" "$root"/tools/tavrolin/*.h -newer "$probe")" ]]; then
    echo "== building the platform probe" >&2
    "$triplet-g++-posix" -std=c++20 -O2 -Wall -Wextra -municode -static -I"$root/tools/tavrolin" \
        "${probe_sources[@]}" -lnormaliz -lws2_32 -o "$probe"
fi

# A Wine prefix of the project's own, made once; no Mono or Gecko install
# prompts, no Wine diagnostics mixed into what the programs write.
export WINEPREFIX="$root/build-windows-wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "== preparing the Wine prefix" >&2
    timeout 300 wineboot -i >/dev/null 2>&1
fi

export TAVROLIN_EXE="${TAVROLIN_EXE:-$root/build-windows/tools/tavrolin/tavrolin.exe}"
export TAVROLIN_LINUX_BIN="${TAVROLIN_LINUX_BIN:-$root/build-windows-native/tools/tavrolin/tavrolin}"
export TAVROLIN_PROBE="$probe"
status=0
"$root/scripts/check-hardening.sh" "$TAVROLIN_EXE" || status=1
node --test "$root"/tests/windows/*.test.js || status=$?
# Wine's server lingers a few seconds after its last program; wait for it so
# that nothing of the run outlives the script.
timeout 60 wineserver -w || true
echo "Wine tests finished in $(($(date +%s) - started)) s" >&2
exit "$status"
