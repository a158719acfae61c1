#!/usr/bin/env bash
# Fetches NAME in the Debian version scripts/deps/versions pins, from its
# suite, through a private apt configuration of that suite (verified with
# Debian's archive keyring; apt checks every file against the signed index),
# and prints the directory it is unpacked in:
#   a source package   DEPS/src/SUITE/NAME_VERSION/      (dpkg-source -x)
#   a binary package   DEPS/pkg/SUITE/NAME_VERSION/usr/… (dpkg-deb -x)
# When the signed index does not name that version, or its files cannot be
# fetched, it stops: nothing else is taken in its place. A newer version
# that the index names is reported, for the pin to be moved. What was
# fetched before is used again without asking the archive.
#   scripts/deps/fetch.sh DEPS NAME
# Each unpacked directory holds RECORD (below), written before the directory
# gets its name: a directory without it is an interrupted fetch, removed and
# fetched again. Needs dpkg-dev (dpkg-source) and network access to the Debian
# archives for a fetch.
set -euo pipefail
DEPS=${1:?usage: fetch.sh DEPS NAME}
name=${2:?usage: fetch.sh DEPS NAME}
# apt takes relative paths as relative to /etc/apt.
mkdir -p "$DEPS" && DEPS=$(cd "$DEPS" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
record=.tavrolin-source

note() { echo "== $*" >&2; }

read_pin "$name"
case $kind in
    source) top="$DEPS/src/$suite" ;;
    package) top="$DEPS/pkg/$suite" ;;
esac
target="$top/${name}_${pinned#*:}"
if [[ -f "$target/$record" ]]; then
    echo "$target"
    exit 0
fi

mkdir -p "$top"
# One fetch at a time into the same directory.
exec 8>"$top/.lock"
flock 8
work="$top/.fetch-$name"
log="$top/$name.log"
# What an interrupted fetch left: the temporary directory, and a directory
# without its record (made by hand, or by an older layout).
rm -rf "$work"
for dir in "$top/${name}_"*/; do
    [[ -d "$dir" && ! -f "$dir/$record" ]] || continue
    note "removing ${dir%/}: not a complete fetch"
    rm -rf "${dir%/}"
done
if [[ -f "$target/$record" ]]; then
    echo "$target"
    exit 0
fi

note "fetching Debian's $name $pinned ($suite, $kind)"
refresh_index "$suite" || note "some indexes of $suite could not be fetched"
mapfile -t named < <(named_versions "$name" "$suite" "$kind" | cut -d' ' -f1)
listed=0
for version in "${named[@]}"; do [[ "$version" == "$pinned" ]] && listed=1; done
if ((listed == 0)); then
    echo "fetch.sh: $suite's signed indexes do not name $name $pinned (they name: ${named[*]:-none});" \
         "scripts/deps/versions chooses the version" >&2
    exit 1
fi
newest=${named[0]}
if [[ "$newest" != "$pinned" ]]; then
    note "$suite's indexes also name $name $newest, newer than the $pinned that scripts/deps/versions pins"
fi

mkdir -p "$work/files"
if ! archive=$(cd "$work/files" && download_from_archive "$name" "$pinned" "$suite" "$kind" "$log"); then
    grep -E '^(E|W):' "$log" >&2 || cat "$log" >&2
    echo "fetch.sh: $name $pinned, which scripts/deps/versions pins, cannot be fetched (apt's reasons above);" \
         "nothing else is taken in its place" >&2
    exit 1
fi
fetched_from=$suite
[[ "$archive" == main ]] || fetched_from=$suite-$archive
# Unpacked and recorded under a temporary name, then renamed in one step.
if [[ "$kind" == source ]]; then
    dpkg-source -x "$work/files/${name}_${pinned#*:}.dsc" "$work/unpacked" >>"$log" 2>&1
else
    deb=$(find "$work/files" -name "${name}_*.deb")
    [[ $(dpkg-deb -f "$deb" Package Version | tr '\n' ' ') == "Package: $name Version: $pinned " ]] ||
        { echo "fetch.sh: $deb is not $name $pinned" >&2; exit 1; }
    dpkg-deb -x "$deb" "$work/unpacked"
fi
{
    echo "package $name"
    echo "kind $kind"
    echo "version $pinned"
    echo "suite $fetched_from"
    echo "newest $newest"
} >"$work/unpacked/$record"
rm -rf "$target"
mv "$work/unpacked" "$target"
rm -rf "$work"
note "$name $pinned"
echo "$target"
