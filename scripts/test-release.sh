#!/usr/bin/env bash
# Builds the release files (scripts/release.sh, from a copy of the tree under a
# path with blanks and Cyrillic letters) and checks them as a user and a
# packager get them (tests/release/): each file's user's guide, the modes and
# owners of every entry, no build folder's path in any binary, the .deb's
# changelog, copyright file and manual page, lintian on the .deb (no error or
# warning beyond the package's own overrides); in a minimal Debian 12 root
# (made once with debootstrap and kept in build-debian-root/) the Linux
# archive's binary runs against the project's fake services on 127.0.0.1 and
# the .deb installs with apt-get; the exes from both Windows zips run the Wine
# tests (scripts/test-windows.sh). Each run works on a throw-away overlay of the kept
# root. Where this cannot run (not root, not amd64, no apt source for Debian 12)
# it says why and skips.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base="$root/build-debian-root"
started=$(date +%s)

skip() {
    echo "== release test skipped: $*" >&2
    exit 0
}

[[ $(id -u) -eq 0 ]] || skip "debootstrap, chroot and mount need root"
[[ $(uname -m) == x86_64 && $(dpkg --print-architecture 2>/dev/null) == amd64 ]] || skip "the release files are for amd64"
"$root/scripts/setup-deps.sh" --only debootstrap unzip openssl
"$root/scripts/setup-deps.sh" --tests
status=0
"$root/scripts/debian-root.sh" mirror >/dev/null || status=$?
((status == 3)) && skip "no apt source of this machine serves Debian 12 (bookworm)"
((status == 0)) || exit "$status"

# The release is built from a copy of this tree in a folder whose path holds
# blanks and Cyrillic letters, as a user's checkout may: the release script
# must work there, and its files must be the same as from any other folder.
# The copy is brought up to date file by file (its build folders stay), and
# shares build-deps/ with this tree.
copy="$root/build-release-check/Мои проекты/tavrolin"
sync_copy() {
    local lists file
    lists=$(mktemp -d)
    mkdir -p "$copy"
    if [[ -d "$root/.git" ]]; then
        git -c safe.directory="$root" -C "$root" ls-files -z --cached --others --exclude-standard |
            tr '\0' '\n' | sort >"$lists/tree"
    else
        # A tree unpacked from an archive: everything but what builds and tests make.
        (cd "$root" && find . \( -path './build*' -o -path ./dist -o -path ./node_modules -o -path ./fuzz/corpus-run \) \
            -prune -o -type f ! -name tavrolin.log -print | sed 's|^\./||' | sort) >"$lists/tree"
    fi
    (cd "$copy" && find . \( -path './build*' -o -path ./dist \) -prune -o -type f -print | sed 's|^\./||' | sort) >"$lists/copy"
    # What the tree no longer has goes from the copy too.
    comm -13 "$lists/tree" "$lists/copy" | while IFS= read -r file; do rm -f "$copy/$file"; done
    while IFS= read -r file; do
        [[ -f "$root/$file" ]] || continue
        cmp -s "$root/$file" "$copy/$file" || install -D -m "$(stat -c %a "$root/$file")" "$root/$file" "$copy/$file"
    done <"$lists/tree"
    rm -rf "$lists"
}
sync_copy
# The last commit's time; in a tree without git history, its newest file's.
epoch=${SOURCE_DATE_EPOCH:-$(git -c safe.directory="$root" -C "$root" log -1 --format=%ct 2>/dev/null ||
    find "$root" \( -path "$root/build*" -o -path "$root/dist" \) -prune -o -type f -printf '%T@\n' |
        sort -n | tail -n 1 | cut -d. -f1)}
SOURCE_DATE_EPOCH=$epoch TAVROLIN_DEPS_DIR="${TAVROLIN_DEPS_DIR:-$root/build-deps}" "$copy/scripts/release.sh"
dist="$copy/dist"

status=0
"$root/scripts/debian-root.sh" "$base" || status=$?
((status == 3)) && skip "no minimal Debian 12 root can be made here"
((status == 0)) || exit "$status"

echo "== the normal build to compare with" >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tavrolin -j2 >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavrolin-release-XXXXXX")
chroot_dir="$scratch/root"
mounted=()
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/upper" "$scratch/work" "$chroot_dir"
if mount -t overlay overlay -o "lowerdir=$base,upperdir=$scratch/upper,workdir=$scratch/work" "$chroot_dir" 2>/dev/null; then
    mounted+=("$chroot_dir")
else
    echo "== no overlay mount here: copying the Debian root" >&2
    cp -a "$base/." "$chroot_dir/"
fi
mount -t proc proc "$chroot_dir/proc"
mounted+=("$chroot_dir/proc")

version=$(sed -n 's/^project(tavrolin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
linux_name="tavrolin-$version-linux-x86_64"
windows_name="tavrolin-$version-windows-x86_64"
windows_x86_name="tavrolin-$version-windows-x86"
tar -xzf "$dist/$linux_name.tar.gz" -C "$chroot_dir/opt"
deb=$(cd "$dist" && ls tavrolin_"$version"_*.deb)
cp "$dist/$deb" "$chroot_dir/tmp/"
unzip -q "$dist/$windows_name.zip" -d "$scratch/windows"
unzip -q "$dist/$windows_x86_name.zip" -d "$scratch/windows"

echo "== release files in a minimal Debian 12 root" >&2
status=0
echo "== hardening of the archive's and the package's binaries" >&2
dpkg-deb -x "$dist/$deb" "$scratch/deb" &&
    "$root/scripts/check-hardening.sh" "$scratch/deb/usr/bin/tavrolin" "$chroot_dir/opt/$linux_name/tavrolin" ||
    status=1
TAVROLIN_BIN="$root/build/tools/tavrolin/tavrolin" \
TAVROLIN_RELEASE_DIST="$dist" \
TAVROLIN_RELEASE_ROOT="$chroot_dir" \
TAVROLIN_RELEASE_LINUX="/opt/$linux_name/tavrolin" \
TAVROLIN_RELEASE_DEB="/tmp/$deb" \
    timeout 1500 node --test "$root"/tests/release/*.test.js || status=$?

echo "== the Windows zips' tavrolin.exe under Wine" >&2
TAVROLIN_EXE="$scratch/windows/$windows_name/tavrolin.exe" TAVROLIN_EXE_X86="$scratch/windows/$windows_x86_name/tavrolin.exe" \
    TAVROLIN_LINUX_BIN="$root/build/tools/tavrolin/tavrolin" \
    "$root/scripts/test-windows.sh" || status=1

echo "release test finished in $(($(date +%s) - started)) s" >&2
exit "$status"
