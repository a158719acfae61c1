#!/usr/bin/env bash
# Fetches the Debian source package NAME that scripts/deps/versions chooses
# (its suite and upstream version) through a private apt configuration for
# that suite (the machine's own Debian archives, verified with its archive
# keyring), unpacks it into DEPS/src/SUITE/NAME_VERSION/ and prints that
# directory. A source already there is not fetched again.
# Shared by the Linux lean build and the Windows build.
#   scripts/deps/debian-source.sh DEPS NAME
# Needs dpkg-dev (dpkg-source) and network access to the Debian archives.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deps=${1:?usage: debian-source.sh DEPS NAME}
name=${2:?usage: debian-source.sh DEPS NAME}

note() { echo "== $*" >&2; }

read -r suite upstream < <(awk -v name="$name" '$1 == name { print $2, $3 }' "$here/versions")
[[ -n "${upstream:-}" ]] || { echo "debian-source.sh: $name is not in $here/versions" >&2; exit 2; }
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

# The versions of the chosen upstream version the suite's index names.
listed_versions() {
    local version
    apt_sources apt-cache showsrc --only-source "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
        while read -r version; do if of_upstream "$version"; then echo "$version"; fi; done | newest_first
}

mkdir -p "$src"
# One fetch at a time into the same directory.
exec 8>"$deps/src.lock"
flock 8

# A source fetched before is used as it is.
for dir in "$src/${name}_"*/; do
    [[ -d "$dir" ]] || continue
    dir=${dir%/}
    version=${dir##*/${name}_}
    of_upstream "$version" && { echo "$dir"; exit 0; }
done

note "fetching Debian's $name $upstream source package ($suite)"
"$here/apt-source-config.sh" "$apt_dir" "$suite" >&2
apt_sources apt-get update -qq >&2 || note "some source indexes of $suite could not be fetched"
mapfile -t versions < <(listed_versions)
((${#versions[@]} > 0)) || { echo "debian-source.sh: no $name $upstream source package listed in $suite" >&2; exit 1; }
# A version from whichever archive serves its files (hashes checked against
# that archive's signed index).
download() {
    local version=$1 archive
    : >"$src/$name.log"
    for archive in security main; do
        rm -rf "$work" && mkdir -p "$work"
        if (cd "$work" && apt_sources apt-get "$archive" source --download-only -qq "$name=$version") >>"$src/$name.log" 2>&1; then
            return 0
        fi
    done
    return 1
}

work="$src/.fetch-$name"
for version in "${versions[@]}"; do
    if download "$version" &&
       dpkg-source -x "$work/${name}_${version#*:}.dsc" "$work/unpacked" >>"$src/$name.log" 2>&1; then
        mv "$work/unpacked" "$(source_dir "$version")"
        rm -rf "$work"
        note "$name $version"
        source_dir "$version"
        exit 0
    fi
    cat "$src/$name.log" >&2
    note "$name $version could not be fetched; trying an older version"
done
echo "debian-source.sh: no source package of $name $upstream could be fetched" >&2
exit 1
