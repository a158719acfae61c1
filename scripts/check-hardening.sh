#!/usr/bin/env bash
# Fails when a built binary has lost its hardening.
#   scripts/check-hardening.sh BINARY...
# ELF files (the lean binary, the .deb's, any Linux build): Debian's
# hardening-check (devscripts) must find PIE, the stack protector, fortified
# calls, RELRO and immediate binding. Its control-flow check is exempted: the
# linker marks a binary as protected (IBT, SHSTK) only when every object in it
# is, and on Debian 12 glibc's start-up files (Scrt1.o, crti.o, crtn.o) and
# libc_nonshared.a carry no marking, nor do the static libssl.a, libnghttp2.a,
# libz.a and most of libcrypto.a that the lean build links. Instead, where the
# binary keeps its debug information, every compile unit must name the stack
# protector, stack-clash and control-flow protection among its compiler
# options (hardening-check finds stack-clash probes only in functions with
# large frames, and the program may have none; and it counts the stack
# protector of the static libraries as the program's).
# PE files (tavrolin.exe): the header must ask for ASLR (DYNAMIC_BASE, with
# high-entropy addresses, HIGH_ENTROPY_VA, in a 64-bit file) and DEP
# (NX_COMPAT), and the relocations that ASLR needs must be kept.
set -euo pipefail

if (($# == 0)); then
    echo "usage: scripts/check-hardening.sh BINARY..." >&2
    exit 2
fi

fail() { echo "$1: $2" >&2; failed=1; }

check_elf() {
    local binary=$1 report
    if ! command -v hardening-check >/dev/null 2>&1; then
        fail "$binary" "hardening-check is missing (Debian package devscripts)"
        return
    fi
    if report=$(hardening-check --nocfprotection "$binary" 2>&1); then
        printf '%s\n' "$report"
    else
        printf '%s\n' "$report" >&2
        fail "$binary" "hardening-check failed"
    fi
    # The program's own code, where the binary keeps its debug information:
    # every compile unit must have been built with the flags that
    # hardening-check cannot always see (GCC records them with the unit).
    local machine producers unit flag
    machine=$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')
    producers=$(readelf --debug-dump=info "$binary" 2>/dev/null | sed -n 's/.*DW_AT_producer *:.*: \(GNU .*\)/\1/p;
        s/.*DW_AT_producer *: \(GNU .*\)/\1/p' | sort -u)
    if [[ -z $producers ]]; then
        echo " Compile units built hardened: unknown, no debug information"
        return
    fi
    local wanted=(-fstack-protector-strong -fstack-clash-protection)
    [[ $machine == *X86-64* ]] && wanted+=("-fcf-protection(=full)?")
    local missing=0
    while IFS= read -r unit; do
        for flag in "${wanted[@]}"; do
            if ! grep -Eq -- " ($flag)( |$)" <<<"$unit"; then
                echo " Compile unit without ${flag%%(*}: $unit" >&2
                missing=1
            fi
        done
    done <<<"$producers"
    if ((missing)); then
        fail "$binary" "some of its own code was built without the hardening flags"
    else
        echo " Compile units built hardened: yes (compiler options: $(wc -l <<<"$producers") set(s))"
    fi
}

check_pe() {
    local binary=$1 objdump=objdump headers
    # Either mingw-w64 objdump reads both kinds of PE file.
    command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1 && objdump=x86_64-w64-mingw32-objdump
    if ! headers=$("$objdump" -p "$binary" 2>&1); then
        printf '%s\n' "$headers" >&2
        fail "$binary" "$objdump cannot read its headers"
        return
    fi
    local dll characteristics
    dll=$(awk '$1 == "DllCharacteristics" { print $2; exit }' <<<"$headers")
    characteristics=$(awk '$1 == "Characteristics" { print $2; exit }' <<<"$headers")
    # objdump writes one field as bare hex digits, the other with 0x.
    dll=${dll#0x} characteristics=${characteristics#0x}
    if [[ ! $dll =~ ^[0-9a-fA-F]+$ || ! $characteristics =~ ^[0-9a-fA-F]+$ ]]; then
        fail "$binary" "no DllCharacteristics in its headers"
        return
    fi
    echo "$binary:"
    echo " DllCharacteristics: 0x$dll"
    # Flag bits of the optional header and of the file header (PE format).
    # High-entropy addresses exist for 64-bit files (PE32+) only.
    local name bit wanted=(DYNAMIC_BASE:0x40 NX_COMPAT:0x100)
    awk '$1 == "Magic" { found = ($2 == "020b") } END { exit !found }' <<<"$headers" &&
        wanted+=(HIGH_ENTROPY_VA:0x20)
    for name in "${wanted[@]}"; do
        bit=${name#*:}
        if ((0x$dll & bit)); then
            echo " ${name%:*}: yes"
        else
            echo " ${name%:*}: no" >&2
            fail "$binary" "${name%:*} is not set"
        fi
    done
    if ((0x$characteristics & 0x1)); then
        echo " relocations: stripped" >&2
        fail "$binary" "its relocations are stripped, so it cannot be moved"
    else
        echo " relocations: kept"
    fi
}

failed=0
for binary in "$@"; do
    if [[ ! -f $binary ]]; then
        fail "$binary" "no such file"
        continue
    fi
    case $(head -c 4 "$binary" | od -An -tx1 | tr -d ' \n') in
        7f454c46) check_elf "$binary" ;;
        4d5a*) check_pe "$binary" ;;
        *) fail "$binary" "neither an ELF nor a PE file" ;;
    esac
done
if ((failed)); then
    echo "hardening check: FAILED" >&2
    exit 1
fi
echo "hardening check: passed"
