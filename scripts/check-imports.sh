#!/usr/bin/env bash
# Keeps the Windows exes running on Windows 7 SP1: every function an exe
# imports must be on the reviewed list scripts/windows-imports.txt (its DLL,
# its name, and the oldest Windows that has it, from Microsoft's
# documentation of the function), and no listed one may be newer than
# Windows 7. An import that is not on the list fails the check too: it has
# not been looked up yet.
#   scripts/check-imports.sh EXE...
# Status 1 when an exe imports anything not listed or listed as newer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list="$here/windows-imports.txt"
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || objdump=objdump

if (($# == 0)); then
    echo "usage: scripts/check-imports.sh EXE..." >&2
    exit 2
fi

# The Windows versions in the list's order, oldest first; the floor is 7.
declare -A rank=([2000]=1 [XP]=2 [Vista]=3 [7]=4 [8]=5 [8.1]=6 [10]=7 [11]=8)
floor=4

# "dll function" (DLL name in lower case) -> minimum version, from the list.
declare -A minimum=()
while read -r dll function version rest; do
    [[ -z "$dll" || "$dll" == \#* ]] && continue
    if [[ -z "${rank[$version]:-}" ]]; then
        echo "$list: $dll $function: unknown Windows version \"$version\"" >&2
        exit 2
    fi
    minimum["${dll,,} $function"]=$version
done <"$list"

# "dll function" for every function the exe imports by name (by ordinal:
# "dll #N").
imports_of() {
    "$objdump" -p "$1" | awk '
        /^The Import Tables/ { inside = 1; next }
        /^The / { inside = 0; dll = "" }
        !inside { next }
        /^\tDLL Name: / { dll = tolower($3); next }
        /^\t/ && dll != "" && $1 ~ /^[0-9a-fA-F]+$/ && $2 ~ /^[0-9]+$/ && NF >= 3 { print dll, $3; next }
        /^\t/ && dll != "" && $1 ~ /^[0-9a-fA-F]+$/ && $2 == "<none>" { print dll, "#" $3 }'
}

failed=0
for exe in "$@"; do
    if [[ ! -f "$exe" ]]; then
        echo "$exe: no such file" >&2
        failed=1
        continue
    fi
    count=0
    problems=()
    while read -r dll function; do
        count=$((count + 1))
        version=${minimum["$dll $function"]:-}
        if [[ -z "$version" ]]; then
            problems+=("$dll $function: not on the reviewed list (look up its minimum Windows version and add it)")
        elif ((rank[$version] > floor)); then
            problems+=("$dll $function: needs Windows $version, newer than Windows 7 SP1")
        fi
    done < <(imports_of "$exe" | sort -u)
    if ((count == 0)); then
        echo "$exe: no imports found (is it a PE file?)" >&2
        failed=1
    elif ((${#problems[@]} > 0)); then
        echo "$exe: imports that Windows 7 SP1 may lack:" >&2
        printf '  %s\n' "${problems[@]}" >&2
        failed=1
    else
        echo "$exe: $count imports, all on the reviewed list, none newer than Windows 7 SP1"
    fi
done
exit "$failed"
