#!/usr/bin/env bash
# Builds the release files from this source tree into dist/:
#   tavrolin-VERSION-linux-x86_64.tar.gz    the lean Linux binary, README.md, notices/
#   tavrolin-VERSION-windows-x86_64.zip     the static tavrolin.exe, README.md, notices/
#   tavrolin_VERSION_amd64.deb              the Linux binary as a Debian package
#   SHA256SUMS
# VERSION is the one in CMakeLists.txt's project(). Builds go to build-dist/
# and build-windows*/ (the Windows libraries are built once and kept there).
# The notices beside each binary are the ones its build wrote (scripts/deps/notices.sh).
# Needs root on a machine where Debian packages are missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build-dist"
dist="$root/dist"
jobs=2
started=$(date +%s)

note() { echo "== $*" >&2; }

"$root/scripts/setup-deps.sh" --release

# The file times and owners inside the archives and the package are fixed (the
# last commit's time when there is one): the same sources give the same Linux
# archive, package and Windows zip (the exe is linked without a time stamp).
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)

note "building the Linux binary"
linux="$work/linux"
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_TESTS=OFF -DTAVROLIN_LEAN=ON >/dev/null
cmake --build "$linux" --target tavrolin -j"$jobs" >/dev/null
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$linux/CPackConfig.cmake")
[[ -n "$version" ]] || { echo "release: no version in $linux/CPackConfig.cmake" >&2; exit 1; }
note "version $version"

note "building the Windows executable"
"$root/scripts/build-windows.sh" >&2
exe="$root/build-windows/tools/tavrolin/tavrolin.exe"

# The licence notices are the ones each build wrote beside itself
# (scripts/deps/notices.sh).
notices_linux="$linux/licenses"
notices_windows="$root/build-windows/licenses"

rm -rf "$dist" "$work/stage"
mkdir -p "$dist"

# Archive contents: one top directory named like the archive.
stage() {
    local name=$1 notices=$2
    local dir="$work/stage/$name"
    mkdir -p "$dir"
    cp "$root/README.md" "$dir/"
    cp -r "$notices" "$dir/notices"
    echo "$dir"
}
fix_times() {
    find "$1" -exec touch -h -d "@$epoch" {} +
}

note "packing the Linux archive"
name="tavrolin-$version-linux-x86_64"
dir=$(stage "$name" "$notices_linux")
cmake --install "$linux" --prefix "$work/stage/install" --strip >/dev/null
cp "$work/stage/install/bin/tavrolin" "$dir/"
fix_times "$dir"
tar --sort=name --owner=0 --group=0 --numeric-owner --mode=u+rwX,go+rX,go-w -C "$work/stage" -cf - "$name" |
    gzip -9n >"$dist/$name.tar.gz"

note "packing the Windows archive"
name="tavrolin-$version-windows-x86_64"
dir=$(stage "$name" "$notices_windows")
cp "$exe" "$dir/"
fix_times "$dir"
(cd "$work/stage" && find "$name" | LC_ALL=C sort | zip -q -X -9 "$dist/$name.zip" -@)

note "making the Debian package"
(cd "$linux" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB -B "$work/deb" >/dev/null)
cp "$work/deb/tavrolin_${version}_"*.deb "$dist/"

(cd "$dist" && sha256sum -- *.tar.gz *.zip *.deb >SHA256SUMS)
note "release files in $dist ($(($(date +%s) - started)) s):"
(cd "$dist" && ls -l)
