#!/usr/bin/env bash
# Fetches the Debian source package NAME in the version scripts/deps/versions
# pins, from its suite, through a private apt configuration for that suite
# (the machine's own Debian archives, verified with its archive keyring),
# unpacks it into DEPS/src/SUITE/NAME_VERSION/ and prints that directory.
# When the signed index does not name that version, or its files cannot be
# fetched, the build stops: nothing else is built in its place. A newer
# revision that the index names is reported, for the pin to be moved.
# A source fetched before is used again without asking the archive.
# Shared by the Linux lean build and the Windows build.
#   scripts/deps/debian-source.sh DEPS NAME
# Each unpacked source holds RECORD (below), written before the directory
# gets its name: a directory without it is an interrupted fetch, removed and
# fetched again. Needs dpkg-dev (dpkg-source) and network access to the Debian
# archives for a fetch.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deps=${1:?usage: debian-source.sh DEPS NAME}
name=${2:?usage: debian-source.sh DEPS NAME}
record=.tavrolin-source

note() { echo "== $*" >&2; }

read -r suite pinned < <(awk -v name="$name" '$1 == name { print $2, $3 }' "$here/versions")
[[ -n "${pinned:-}" ]] || { echo "debian-source.sh: $name is not in $here/versions" >&2; exit 2; }
# The upstream part of the pinned version: epoch and Debian revision aside.
upstream=${pinned#*:}
upstream=${upstream%-*}
apt_dir="$deps/apt/$suite"
src="$deps/src/$suite"

# apt-get or apt-cache with the private source entries of the suite, so that
# the system's apt configuration and package lists stay as they are.
# With ARCHIVE "security" or "main", that archive's entry only.
apt_sources() {
    local tool=$1 parts=$apt_dir/sources.list.d
    shift
    if [[ "$1" == security || "$1" == main ]]; then parts=$apt_dir/$1; shift; fi
    "$tool" -o Dir::Etc::SourceList="$apt_dir/sources.list" \
            -o Dir::Etc::SourceParts="$parts" \
            -o Dir::State::Lists="$apt_dir/lists" \
            -o Dir::Cache="$apt_dir/cache" \
            -o APT::Sandbox::User=root \
            "$@"
}

# Whether a Debian version (epoch and revision aside) is of the pinned
# upstream version.
of_upstream() {
    local plain=${1#*:}
    [[ "${plain%-*}" == "$upstream" ]]
}

# Versions, newest first, in Debian's order.
newest_first() {
    local versions=() version i j
    while read -r version; do versions+=("$version"); done
    for ((i = 0; i < ${#versions[@]}; i++)); do
        for ((j = i + 1; j < ${#versions[@]}; j++)); do
            if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
                version=${versions[i]}; versions[i]=${versions[j]}; versions[j]=$version
            fi
        done
    done
    ((${#versions[@]} == 0)) || printf '%s\n' "${versions[@]}"
}

# The unpacked source of a Debian version.
source_dir() { echo "$src/${name}_${1#*:}"; }

# The versions of the pinned upstream version the suite's index names.
listed_versions() {
    local version
    apt_sources apt-cache showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
        while read -r version; do if of_upstream "$version"; then echo "$version"; fi; done | newest_first
}

# The pinned version's source, when it is here complete.
usable_source() {
    local dir
    dir=$(source_dir "$pinned")
    [[ -f "$dir/$record" ]] && echo "$dir"
}

# A version from whichever archive serves its files (hashes checked against
# that archive's signed index), into $work; apt's complaints in $log.
download() {
    local version=$1 archive
    : >"$log"
    for archive in security main; do
        rm -rf "$work" && mkdir -p "$work"
        if (cd "$work" && apt_sources apt-get "$archive" source --download-only -qq "$name=$version") >>"$log" 2>&1; then
            fetched_from=$suite
            [[ "$archive" == main ]] || fetched_from=$suite-$archive
            return 0
        fi
    done
    return 1
}

# Fetches and unpacks VERSION (the index names NEWEST) under its final name:
# unpacked and recorded under a temporary name, then renamed in one step.
fetch() {
    local version=$1 newest=$2
    download "$version" || return 1
    dpkg-source -x "$work/${name}_${version#*:}.dsc" "$work/unpacked" >>"$log" 2>&1 || return 1
    {
        echo "package $name"
        echo "version $version"
        echo "suite $fetched_from"
        echo "newest $newest"
    } >"$work/unpacked/$record"
    rm -rf "$(source_dir "$version")"
    mv "$work/unpacked" "$(source_dir "$version")"
    rm -rf "$work"
}

mkdir -p "$src"
# One fetch at a time into the same directory.
exec 8>"$deps/src.lock"
flock 8
work="$src/.fetch-$name"
log="$src/$name.log"
# What an interrupted fetch left: the temporary directory, and a source
# directory without its record (made by hand, or by an older layout).
rm -rf "$work"
for dir in "$src/${name}_"*/; do
    [[ -d "$dir" && ! -f "$dir/$record" ]] || continue
    note "removing ${dir%/}: not a complete source"
    rm -rf "${dir%/}"
done

if usable_source; then
    exit 0
fi

note "fetching Debian's $name $pinned source package ($suite)"
"$here/apt-source-config.sh" "$apt_dir" "$suite" >&2
apt_sources apt-get update -qq >&2 || note "some source indexes of $suite could not be fetched"
mapfile -t versions < <(listed_versions)
listed=0
for version in "${versions[@]}"; do [[ "$version" == "$pinned" ]] && listed=1; done
if ((listed == 0)); then
    echo "debian-source.sh: $suite's signed index does not name $name $pinned (it names: ${versions[*]:-none});" \
         "scripts/deps/versions chooses the version" >&2
    exit 1
fi
newest=${versions[0]}
if [[ "$newest" != "$pinned" ]]; then
    note "$suite's index also names $name $newest, newer than the $pinned that scripts/deps/versions pins"
fi
if fetch "$pinned" "$newest"; then
    note "$name $pinned"
    source_dir "$pinned"
    exit 0
fi
grep -E '^(E|W):' "$log" >&2 || cat "$log" >&2
echo "debian-source.sh: $name $pinned, which scripts/deps/versions pins, cannot be fetched (apt's reasons above);" \
     "nothing else is built in its place" >&2
exit 1
