#!/usr/bin/env bash
# Builds the release files from this source tree into dist/:
#   tavrolin-VERSION-linux-x86_64.tar.gz    the lean Linux binary, ПРОЧТИ.txt, notices/
#   tavrolin-VERSION-windows-x86_64.zip     the static 64-bit tavrolin.exe, ПРОЧТИ.txt, notices/
#   tavrolin-VERSION-windows-x86.zip        the same for 32-bit Windows
#   tavrolin_VERSION_amd64.deb              the Linux binary as a Debian package
#   SHA256SUMS
# ПРОЧТИ.txt is the user's guide of its platform (packaging/guide-*.txt); the
# .deb carries the Linux one as /usr/share/doc/tavrolin/README, with the manual
# page, changelog and copyright file (cmake/package.cmake). VERSION is the one
# in CMakeLists.txt's project(), and packaging/changelog must name it. Builds go
# to build-dist/ and build-windows*/ (the Windows libraries are built once per
# architecture and kept in TAVROLIN_DEPS_DIR, build-deps/ by default). The notices beside each binary are the ones its build wrote
# (scripts/deps/notices.sh). Needs root on a machine where Debian packages are
# missing.
#
# The same commit gives the same files wherever and by whomever it is built:
# the build sees a fixed PATH, locale (C.UTF-8: CPack and the tools read a
# checkout path that is not ASCII), time zone (UTC) and umask (022), and
# of the builder's environment only HOME, the proxy settings that fetching the
# sources may need, SOURCE_DATE_EPOCH and the project's own TAVROLIN_*
# settings; file times are the last commit's (or SOURCE_DATE_EPOCH's), owners
# are root, and every mode is set explicitly.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ "${TAVROLIN_RELEASE_ENVIRONMENT:-}" != clean ]]; then
    kept=(HOME="${HOME:-/root}")
    while IFS= read -r name; do
        case $name in
            TAVROLIN_* | SOURCE_DATE_EPOCH | http_proxy | https_proxy | no_proxy | HTTP_PROXY | HTTPS_PROXY | NO_PROXY)
                kept+=("$name=${!name}") ;;
        esac
    done < <(compgen -e)
    exec env -i "${kept[@]}" TAVROLIN_RELEASE_ENVIRONMENT=clean \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 TZ=UTC bash "${BASH_SOURCE[0]}" "$@"
fi
umask 022

work="$root/build-dist"
dist="$root/dist"
jobs=2
started=$(date +%s)

note() { echo "== $*" >&2; }
fail() {
    echo "release: $*" >&2
    exit 1
}

"$root/scripts/setup-deps.sh" --release

# No release behind Debian's fixes: while the archives serve a newer version
# of a pinned library, the release stops, unless TAVROLIN_RELEASE_BEHIND names
# each such "NAME VERSION" (and why); that text then stands in the notices.
note "the pinned libraries against what Debian serves"
status=0
TAVROLIN_CHECK_MAX_AGE=0 "$root/scripts/deps/check" >&2 || status=$?
((status != 3)) || fail "the Debian archives could not be asked whether the pins are current (above)"
if ((status == 1)); then
    while read -r name served; do
        [[ "${TAVROLIN_RELEASE_BEHIND:-}" == *"$name $served"* ]] ||
            fail "Debian serves $name $served, newer than its pin: move scripts/deps/versions to it, or name" \
                 "\"$name $served\" and the reason in TAVROLIN_RELEASE_BEHIND"
    done < <("$root/scripts/deps/check" --behind)
    note "released behind, as TAVROLIN_RELEASE_BEHIND says: $TAVROLIN_RELEASE_BEHIND"
    export TAVROLIN_NOTICES_EXCEPTION=$TAVROLIN_RELEASE_BEHIND
else
    unset TAVROLIN_NOTICES_EXCEPTION
fi

# File times inside the archives and the package: the last commit's time.
if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct 2>/dev/null) || [[ -z "$epoch" ]]; then
    fail "no git history in $root to take the files' time from; set SOURCE_DATE_EPOCH (seconds since 1970)"
fi
[[ "$epoch" =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: $epoch"
export SOURCE_DATE_EPOCH=$epoch

version=$(sed -n 's/^project(tavrolin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n "$version" ]] || fail "no version in project() of $root/CMakeLists.txt"
logged=$(sed -n '1s/^tavrolin (\([^)]*\)).*/\1/p' "$root/packaging/changelog")
[[ "$logged" == "$version" ]] ||
    fail "packaging/changelog's latest entry is for ${logged:-no version}, the project is $version: add an entry"
note "version $version"

note "building the Linux binary"
# Afresh: nothing configured earlier in this folder comes along (curl's build is kept in build-deps/).
linux="$work/linux"
rm -rf "$linux"
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DTAVROLIN_TESTS=OFF -DTAVROLIN_LEAN=ON >/dev/null
cmake --build "$linux" --target tavrolin -j"$jobs" >/dev/null

note "building the Windows executables"
"$root/scripts/build-windows.sh" >&2

rm -rf "$dist" "$work/stage" "$work/deb"
mkdir -p "$dist"

# Archive contents: one top directory named like the archive, holding the
# program, its guide and the notices its build wrote.
stage() {
    local name=$1 notices=$2
    local dir="$work/stage/$name"
    mkdir -p "$dir"
    cp -r "$notices" "$dir/notices"
    echo "$dir"
}
# Modes and times as the user should get them, whatever the builder's.
settle() {
    local dir=$1 program=$2
    find "$dir" -type d -exec chmod 755 {} +
    find "$dir" -type f -exec chmod 644 {} +
    chmod 755 "$dir/$program"
    find "$dir" -exec touch -h -d "@$epoch" {} +
}

note "packing the Linux archive"
name="tavrolin-$version-linux-x86_64"
dir=$(stage "$name" "$linux/licenses")
cmake --install "$linux" --prefix "$work/stage/install" --strip >/dev/null
cp "$work/stage/install/bin/tavrolin" "$dir/"
# The guide with the version in, as cmake/package.cmake made it for the .deb.
cp "$linux/packaging/README" "$dir/ПРОЧТИ.txt"
settle "$dir" tavrolin
tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -C "$work/stage" -cf - "$name" |
    gzip -9n >"$dist/$name.tar.gz"

# A Windows zip: ARCH is the archive's name for the architecture, BUILD the
# folder scripts/build-windows.sh built that exe in.
pack_windows() {
    local arch=$1 build=$2 name dir
    note "packing the Windows archive ($arch)"
    name="tavrolin-$version-windows-$arch"
    dir=$(stage "$name" "$build/licenses")
    cp "$build/tools/tavrolin/tavrolin.exe" "$dir/"
    # For Notepad: a byte-order mark and CRLF line ends; the zip the guide
    # names is this one.
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/-windows-x86_64\.zip/-windows-$arch.zip/g" -e 's/$/\r/' \
            "$root/packaging/guide-windows.txt"
    } >"$dir/ПРОЧТИ.txt"
    settle "$dir" tavrolin.exe
    # Info-ZIP's zip stores the Cyrillic name without the UTF-8 flag, and Windows
    # would then read it in the OEM code page: Python writes the archive instead,
    # entries in name order, times in UTC, modes as on disk, nothing of the builder.
    python3 -X utf8 - "$work/stage" "$name" "$dist/$name.zip" "$epoch" <<'PYTHON'
import os, sys, time, zipfile
base, top, target, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
stamp = time.gmtime(epoch)[:6]
paths = [top]
for folder, dirs, files in os.walk(os.path.join(base, top)):
    for entry in dirs + files:
        paths.append(os.path.relpath(os.path.join(folder, entry), base))
with zipfile.ZipFile(target, 'w') as archive:
    for path in sorted(paths, key=lambda p: p.encode()):
        full = os.path.join(base, path)
        mode = os.lstat(full).st_mode
        is_dir = os.path.isdir(full)
        info = zipfile.ZipInfo(path + '/' if is_dir else path, stamp)
        info.create_system = 3
        info.external_attr = (mode & 0xFFFF) << 16 | (0x10 if is_dir else 0)
        if is_dir:
            archive.writestr(info, b'')
        else:
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(full, 'rb') as source:
                archive.writestr(info, source.read(), compresslevel=9)
PYTHON
}
pack_windows x86_64 "$root/build-windows"
pack_windows x86 "$root/build-windows-x86"

note "making the Debian package"
(cd "$linux" && cpack -G DEB -B "$work/deb" >/dev/null)
cp "$work/deb/tavrolin_${version}_"*.deb "$dist/"

(cd "$dist" && sha256sum -- *.tar.gz *.zip *.deb >SHA256SUMS)
chmod 644 "$dist"/*
note "release files in $dist ($(($(date +%s) - started)) s):"
(cd "$dist" && ls -l)
