#!/usr/bin/env bash
# Writes a private apt source configuration into DIR: every binary package
# source configured on this machine, turned into the matching source-package
# entry (same archive, same suites, same signing key). Used with apt-get's
# -o Dir::Etc::SourceList / SourceParts options, so /etc/apt stays untouched.
#   scripts/deps/apt-source-config.sh DIR
set -euo pipefail
dir=${1:?usage: apt-source-config.sh DIR}
mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
rm -f "$dir/sources.list.d/"*
: >"$dir/sources.list"

# One-line format: "deb [options] uri suite components".
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$list" ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$dir/sources.list"
done

# deb822 format: "Types: deb" (maybe beside deb-src) becomes "Types: deb-src".
for sources in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$sources" ]] || continue
    sed -E 's/^(Types:).*$/\1 deb-src/' "$sources" >"$dir/sources.list.d/$(basename "$sources")"
done

if ! grep -qs deb-src "$dir/sources.list" && ! grep -qs 'Types: deb-src' "$dir/sources.list.d/"*; then
    echo "apt-source-config: no package sources configured in /etc/apt" >&2
    exit 1
fi
