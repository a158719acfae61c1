#!/usr/bin/env bash
# Fetches Debian source packages through this machine's own apt sources (the
# same archives and keys, "deb" turned into "deb-src"), unpacked into
# DEPS/src/NAME-VERSION/. A package already there is not fetched again.
# Shared by the Linux lean build and the Windows build.
#   scripts/deps/debian-source.sh DEPS NAME...
# Needs dpkg-dev (dpkg-source) and network access to the configured archives.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deps=${1:?usage: debian-source.sh DEPS NAME...}
shift

note() { echo "== $*" >&2; }

# apt-get or apt-cache with the private source entries, kept in DEPS/apt so
# that the system's apt configuration stays as it is.
apt_sources() {
    local tool=$1
    shift
    "$tool" -o Dir::Etc::SourceList="$deps/apt/sources.list" \
            -o Dir::Etc::SourceParts="$deps/apt/sources.list.d" \
            -o Dir::State::Lists="$deps/apt/lists" \
            -o Dir::Cache="$deps/apt/cache" \
            -o APT::Sandbox::User=root \
            "$@"
}

# The newest version whose files the archive actually serves: a version listed
# in an index can still be missing from a mirror's pool.
fetch_source() {
    local name=$1 version
    for version in $(apt_sources apt-cache showsrc --only-source "$name" | sed -n 's/^Version: //p' | sort -u | sort -rV); do
        if (cd "$deps/src" && apt_sources apt-get source -qq "$name=$version") >"$deps/src/$name.log" 2>&1; then
            note "$name $version"
            return 0
        fi
        cat "$deps/src/$name.log" >&2
        note "$name $version could not be fetched; trying an older version"
    done
    echo "no source package of $name could be fetched" >&2
    exit 1
}

mkdir -p "$deps/src"
# One fetch at a time into the same directory.
exec 8>"$deps/src.lock"
flock 8
wanted=()
for name in "$@"; do
    compgen -G "$deps/src/$name-[0-9]*/" >/dev/null || wanted+=("$name")
done
((${#wanted[@]} == 0)) && exit 0
note "fetching Debian source packages: ${wanted[*]}"
"$here/apt-source-config.sh" "$deps/apt" >&2
# An archive without source indexes only warns here; fetch_source says clearly
# if a package cannot be found.
apt_sources apt-get update -qq >&2 || note "some source indexes could not be fetched"
for name in "${wanted[@]}"; do
    fetch_source "$name"
done
