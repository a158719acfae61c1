#!/usr/bin/env bash
# Tests the Windows builds under Wine, the 64-bit and the 32-bit exe: builds
# both (scripts/build-windows.sh), the Linux tavrolin to compare them with, a
# probe of the Windows platform layer for each architecture and trust_root.exe
# (which adds the tests' authority to the Wine prefix's trusted roots), then
# checks each exe's hardening and runs tests/windows/*.test.js with node's test
# runner against fake services on 127.0.0.1, once per exe (imports.test.js
# checks its imports with scripts/check-imports.sh). Where the kernel runs no
# 32-bit programs (so no 32-bit Wine), the 32-bit exe gets its hardening and
# import checks only, and the skipped runs are said.
# test.sh runs it last; it installs the cross toolchains and Wine (32-bit too,
# through Debian's multiarch) when missing.
# With TAVROLIN_EXE set, that 64-bit tavrolin.exe is tested instead of a
# fresh build, and with TAVROLIN_EXE_X86 that 32-bit one (the release test
# passes the ones unpacked from the release zips); one set alone tests that
# one only. With TAVROLIN_LINUX_BIN set, that Linux tavrolin is compared with
# instead of one built here.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
started=$(date +%s)

"$root/scripts/setup-deps.sh" --windows
command -v node >/dev/null || { echo "node is needed for the tests" >&2; exit 1; }

declare -A exes=()
if [[ -z "${TAVROLIN_EXE:-}" && -z "${TAVROLIN_EXE_X86:-}" ]]; then
    "$root/scripts/build-windows.sh"
    exes[x86_64]="$root/build-windows/tools/tavrolin/tavrolin.exe"
    exes[i686]="$root/build-windows-x86/tools/tavrolin/tavrolin.exe"
else
    [[ -z "${TAVROLIN_EXE:-}" ]] || exes[x86_64]=$TAVROLIN_EXE
    [[ -z "${TAVROLIN_EXE_X86:-}" ]] || exes[i686]=$TAVROLIN_EXE_X86
fi

# test.sh passes the Linux tavrolin its first stage built: the lean one, whose
# libcurl is the exe's, so that its failure texts are the same.
if [[ -z "${TAVROLIN_LINUX_BIN:-}" ]]; then
    echo "== building the Linux tavrolin to compare with" >&2
    cmake -S "$root" -B "$root/build-windows-native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLIN_TESTS=OFF \
        -DTAVROLIN_LEAN=ON >/dev/null
    cmake --build "$root/build-windows-native" --target tavrolin -j2 >/dev/null
fi

# A helper program, built again only when one of its sources (or a header)
# changed since: the release test runs this script a second time.
helper() {
    local triplet=$1 output=$2
    shift 2
    local sources=() libraries=() arg
    for arg in "$@"; do
        case $arg in -l*) libraries+=("$arg") ;; *) sources+=("$arg") ;; esac
    done
    if [[ ! -f "$output" || -n "$(find "${sources[@]}" "$root"/tools/tavrolin/*.h -newer "$output")" ]]; then
        echo "== building $(basename "$output") ($triplet)" >&2
        mkdir -p "$(dirname "$output")"
        "$triplet-g++-posix" -std=c++20 -O2 -Wall -Wextra -municode -static -I"$root/tools/tavrolin" \
            "${sources[@]}" "${libraries[@]}" -o "$output"
    fi
}
helpers="$root/build-windows-helpers"
for arch in "${!exes[@]}"; do
    helper "$arch-w64-mingw32" "$helpers/$arch/platform_probe.exe" "$root/tests/windows/platform_probe.cpp" \
        "$root/tools/tavrolin/platform_windows.cpp" "$root/tools/tavrolin/console_text.cpp" -lnormaliz -lws2_32
done
helper x86_64-w64-mingw32 "$helpers/trust_root.exe" "$root/tests/windows/trust_root.cpp" -lcrypt32

# A Wine prefix of the project's own, made once (64-bit; it runs the 32-bit
# exe too); no Mono or Gecko install prompts, no Wine diagnostics mixed into
# what the programs write.
export WINEPREFIX="$root/build-windows-wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "== preparing the Wine prefix" >&2
    timeout 300 wineboot -i >/dev/null 2>&1
fi

export TAVROLIN_LINUX_BIN="${TAVROLIN_LINUX_BIN:-$root/build-windows-native/tools/tavrolin/tavrolin}"
export TAVROLIN_TRUST_ROOT="$helpers/trust_root.exe"
status=0
for arch in x86_64 i686; do
    [[ -n "${exes[$arch]:-}" ]] || continue
    echo "== the $arch exe: ${exes[$arch]}" >&2
    "$root/scripts/check-hardening.sh" "${exes[$arch]}" || status=1
    tests=("$root"/tests/windows/*.test.js)
    if [[ "$arch" == i686 ]] && ! "$root/scripts/can-run-i386.sh"; then
        # Only what needs no Wine (its imports, its version resource); said, not hidden.
        echo "== SKIPPED: the 32-bit exe's runs under Wine: this machine's kernel runs no 32-bit" \
             "programs (no IA-32 emulation), so 32-bit Wine cannot start" >&2
        tests=("$root/tests/windows/imports.test.js" "$root/tests/windows/version_resource.test.js")
    fi
    TAVROLIN_EXE=${exes[$arch]} TAVROLIN_PROBE="$helpers/$arch/platform_probe.exe" \
        node --test "${tests[@]}" || status=1
done
# Wine's server lingers a few seconds after its last program; wait for it so
# that nothing of the run outlives the script.
timeout 60 wineserver -w || true
echo "Wine tests finished in $(($(date +%s) - started)) s" >&2
exit "$status"
