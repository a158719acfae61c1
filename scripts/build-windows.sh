#!/usr/bin/env bash
# Cross-builds tavrolin.exe for 64-bit Windows: one static file that needs no
# DLL beside it. zlib, nghttp2 and libcurl (Schannel, HTTP/2) are built first
# from Debian's source packages for the same target; nothing prebuilt for
# Windows is taken from anywhere.
#   scripts/build-windows.sh        deps once (kept in build-windows-deps/), then the exe
# Needs root on a machine where the Debian packages are missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/build-windows-deps"
prefix="$deps/prefix"
sources=${TAVROLIN_DEPS_DIR:-$root/build-deps}
build="$root/build-windows"
triplet=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64.cmake"
jobs=2
started=$(date +%s)

note() { echo "== $*" >&2; }

install_packages() {
    "$root/scripts/setup-deps.sh" --only gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
        binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake make dpkg-dev xz-utils ca-certificates
}

# Debian's source packages (the versions scripts/deps/versions chooses),
# fetched once into build-deps/src, shared with the Linux lean build.
fetch_sources() {
    zlib_source=$("$root/scripts/deps/debian-source.sh" "$sources" zlib)
    nghttp2_source=$("$root/scripts/deps/debian-source.sh" "$sources" nghttp2)
}

cmake_target() {
    cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# Debian's zlib source carries no Windows makefile; the library is its fixed
# list of C files, compiled straight into libz.a.
build_zlib() {
    [[ -f "$prefix/lib/libz.a" ]] && return 0
    note "building zlib"
    local src=$zlib_source objects=() name
    rm -rf "$deps/zlib-build" && mkdir -p "$deps/zlib-build"
    for name in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                inftrees trees uncompr zutil; do
        "$triplet-gcc-posix" -O2 -ffile-prefix-map="$src=." -I"$src" -c "$src/$name.c" -o "$deps/zlib-build/$name.o"
        objects+=("$deps/zlib-build/$name.o")
    done
    "$triplet-ar" rcs "$deps/zlib-build/libz.a" "${objects[@]}"
    install -D -m 644 "$deps/zlib-build/libz.a" "$prefix/lib/libz.a"
    install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$src/zconf.h"
}

build_nghttp2() {
    [[ -f "$prefix/lib/libnghttp2.a" ]] && return 0
    note "building nghttp2"
    # winpthreads' clock_gettime would be found, and nghttp2 1.52 then calls a
    # fallback it compiles only without GetTickCount64: Windows' own clock it is.
    # Its asserts name their file: relative to the source, not this machine's path.
    cmake_target -S "$nghttp2_source" -B "$deps/nghttp2-build" \
          -DCMAKE_C_FLAGS="-ffile-prefix-map=$nghttp2_source=. -ffile-prefix-map=$deps/nghttp2-build=." \
          -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
          -DENABLE_DOC=OFF -DENABLE_PYTHON_BINDINGS=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF \
          -DHAVE_CLOCK_GETTIME= >/dev/null
    cmake --build "$deps/nghttp2-build" -j"$jobs" >/dev/null
    cmake --install "$deps/nghttp2-build" >/dev/null
}

# curl's minimal configuration is kept in one place for Linux and Windows.
build_curl() {
    note "curl"
    TAVROLIN_DEPS_DIR=$sources TAVROLIN_JOBS=$jobs "$root/scripts/deps/build-curl.sh" schannel \
        "$deps/curl-build" "$prefix/curl" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
}

build_tavrolin() {
    note "building tavrolin.exe"
    cmake_target -S "$root" -B "$build" -DTAVROLIN_TESTS=OFF -DCMAKE_PREFIX_PATH="$prefix/curl;$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix/curl;$prefix" >/dev/null
    cmake --build "$build" --target tavrolin -j"$jobs" >/dev/null
}

install_packages
fetch_sources
build_zlib
build_nghttp2
build_curl
build_tavrolin
"$root/scripts/deps/notices.sh" windows "$build/licenses" "$prefix/curl"

exe="$build/tools/tavrolin/tavrolin.exe"
echo "$exe: $(stat -c %s "$exe") bytes"
echo "built in $(($(date +%s) - started)) s"
