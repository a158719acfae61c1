#!/usr/bin/env bash
# Fetches the Debian source package NAME that scripts/deps/versions chooses
# (its suite and upstream version) through a private apt configuration for
# that suite (the machine's own Debian archives, verified with its archive
# keyring), unpacks it into DEPS/src/SUITE/NAME_VERSION/ and prints that
# directory. The version is the newest one the suite's signed index names;
# when it cannot be fetched the build stops, unless TAVROLIN_ALLOW_OLDER_SOURCE=1
# allows the newest older one that can (the source's record says so, and the
# notices after it). A source fetched before is used again without asking
# the archive; TAVROLIN_UPDATE_SOURCES=1 asks it for a newer revision.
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

read -r suite upstream < <(awk -v name="$name" '$1 == name { print $2, $3 }' "$here/versions")
[[ -n "${upstream:-}" ]] || { echo "debian-source.sh: $name is not in $here/versions" >&2; exit 2; }
apt_dir="$deps/apt/$suite"
src="$deps/src/$suite"
allow_older=${TAVROLIN_ALLOW_OLDER_SOURCE:-0}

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

# Whether a Debian version (epoch and revision aside) is of the chosen
# upstream version; Debian's repacks add a suffix such as ".dfsg".
of_upstream() {
    local plain=${1#*:}
    plain=${plain%-*}
    [[ "$plain" == "$upstream" || "$plain" == "$upstream".* || "$plain" == "$upstream"+* ||
       "$plain" == "$upstream"~* ]]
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

# A field of a source's record.
field() { sed -n "s/^$2 //p" "$1/$record"; }

# The versions of the chosen upstream version the suite's index names.
listed_versions() {
    local version
    apt_sources apt-cache showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
        while read -r version; do if of_upstream "$version"; then echo "$version"; fi; done | newest_first
}

# The newest complete source of the chosen upstream version already here
# that may be used: one older than its index named only when allowed.
usable_source() {
    local dir version best=
    for dir in "$src/${name}_"*/; do
        dir=${dir%/}
        [[ -f "$dir/$record" ]] || continue
        version=$(field "$dir" version)
        of_upstream "$version" || continue
        [[ "$version" == "$(field "$dir" newest)" || "$allow_older" == 1 ]] || continue
        if [[ -z "$best" ]] || dpkg --compare-versions "$version" gt "$(field "$best" version)"; then best=$dir; fi
    done
    [[ -n "$best" ]] && echo "$best"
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

if [[ "${TAVROLIN_UPDATE_SOURCES:-0}" != 1 ]] && usable_source; then
    exit 0
fi

note "fetching Debian's $name $upstream source package ($suite)"
"$here/apt-source-config.sh" "$apt_dir" "$suite" >&2
apt_sources apt-get update -qq >&2 || note "some source indexes of $suite could not be fetched"
mapfile -t versions < <(listed_versions)
if ((${#versions[@]} == 0)); then
    echo "debian-source.sh: the signed index of $suite names no $name $upstream source package" >&2
    exit 1
fi
newest=${versions[0]}
dir=$(source_dir "$newest")
if [[ -f "$dir/$record" ]]; then
    echo "$dir"
    exit 0
fi
if fetch "$newest" "$newest"; then
    note "$name $newest"
    echo "$dir"
    exit 0
fi
grep -E '^(E|W):' "$log" >&2 || cat "$log" >&2
if [[ "$allow_older" != 1 ]]; then
    cat >&2 <<MESSAGE
debian-source.sh: $name $newest, the version $suite's signed index names, cannot be fetched
(apt's reasons above). No older version is built in its place: set TAVROLIN_ALLOW_OLDER_SOURCE=1
to build the newest older one that can be fetched (the licence notices then say so).
MESSAGE
    exit 1
fi
for version in "${versions[@]:1}"; do
    dir=$(source_dir "$version")
    if [[ -f "$dir/$record" ]]; then
        # Kept from before: its record names what the index names now.
        sed "s/^newest .*/newest $newest/" "$dir/$record" >"$dir/$record.new"
        mv "$dir/$record.new" "$dir/$record"
    fi
    if [[ -f "$dir/$record" ]] || fetch "$version" "$newest"; then
        note "$name $version instead of $newest, as TAVROLIN_ALLOW_OLDER_SOURCE=1 allows"
        echo "$dir"
        exit 0
    fi
    grep -E '^(E|W):' "$log" >&2 || cat "$log" >&2
done
echo "debian-source.sh: no $name $upstream source package named in $suite's index could be fetched" >&2
exit 1
