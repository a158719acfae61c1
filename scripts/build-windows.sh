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
    zlib_source=$("$root/scripts/deps/fetch.sh" "$sources" zlib)
    nghttp2_source=$("$root/scripts/deps/fetch.sh" "$sources" nghttp2)
}

cmake_target() {
    cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# The reuse stamp of a library built here: this script and the toolchain
# file, the source's full Debian version and the flags.
stamp_of() {
    local source=$1
    shift
    echo "script $(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -d' ' -f1)"
    echo "source $(sed -n 's/^package //p' "$source/.tavrolin-source") $(sed -n 's/^version //p' "$source/.tavrolin-source")"
    echo "flags $*"
}

# Whether NAME's install (ARCHIVE) in the prefix was made from what it would
# be made of now; when not, its stamp goes first, so that an interrupted build
# is not taken for a complete one.
current() {
    local name=$1 archive=$2 stamp=$3
    [[ -f "$prefix/lib/$archive" && "$(cat "$prefix/$name.stamp" 2>/dev/null)" == "$stamp" ]] && return 0
    rm -f "$prefix/$name.stamp"
    return 1
}

# Written last, with the source's record and Debian's copyright file for the
# notices.
finish() {
    local name=$1 source=$2 stamp=$3
    install -D -m 644 "$source/.tavrolin-source" "$prefix/share/licenses/$name/source"
    install -D -m 644 "$source/debian/copyright" "$prefix/share/licenses/$name/copyright"
    echo "$stamp" >"$prefix/$name.stamp.new"
    mv "$prefix/$name.stamp.new" "$prefix/$name.stamp"
}

# Debian's zlib source carries no Windows makefile; the library is its fixed
# list of C files, compiled straight into libz.a.
build_zlib() {
    local src=$zlib_source objects=() name stamp
    local flags=(-O2 -ffile-prefix-map="$src=.")
    stamp=$(stamp_of "$src" "${flags[@]}")
    current zlib libz.a "$stamp" && return 0
    note "building zlib"
    rm -rf "$deps/zlib-build" && mkdir -p "$deps/zlib-build"
    for name in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                inftrees trees uncompr zutil; do
        "$triplet-gcc-posix" "${flags[@]}" -I"$src" -c "$src/$name.c" -o "$deps/zlib-build/$name.o"
        objects+=("$deps/zlib-build/$name.o")
    done
    "$triplet-ar" rcs "$deps/zlib-build/libz.a" "${objects[@]}"
    install -D -m 644 "$deps/zlib-build/libz.a" "$prefix/lib/libz.a"
    install -D -m 644 -t "$prefix/include" "$src/zlib.h" "$src/zconf.h"
    finish zlib "$src" "$stamp"
}

build_nghttp2() {
    local src=$nghttp2_source stamp
    # winpthreads' clock_gettime would be found, and nghttp2 1.52 then calls a
    # fallback it compiles only without GetTickCount64: Windows' own clock it
    # is. Its asserts name their file: relative to the source, not this
    # machine's path; the maps go in through add_compile_options (a project
    # include), which keeps a path with blanks one argument.
    local maps="$deps/nghttp2-paths.cmake"
    local options=(-DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF
                   -DENABLE_DOC=OFF -DENABLE_PYTHON_BINDINGS=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF
                   -DHAVE_CLOCK_GETTIME= "-DCMAKE_PROJECT_INCLUDE=$maps")
    stamp=$(stamp_of "$src" "${options[@]}" "-ffile-prefix-map=$src=." "-ffile-prefix-map=$deps/nghttp2-build=.")
    current nghttp2 libnghttp2.a "$stamp" && return 0
    note "building nghttp2"
    rm -rf "$deps/nghttp2-build"
    printf 'add_compile_options([==[-ffile-prefix-map=%s=.]==] [==[-ffile-prefix-map=%s=.]==])\n' \
        "$src" "$deps/nghttp2-build" >"$maps"
    cmake_target -S "$src" -B "$deps/nghttp2-build" "${options[@]}" >/dev/null
    cmake --build "$deps/nghttp2-build" -j"$jobs" >/dev/null
    cmake --install "$deps/nghttp2-build" >/dev/null
    finish nghttp2 "$src" "$stamp"
}

# curl's minimal configuration is kept in one place for Linux and Windows.
build_curl() {
    note "curl"
    # Built again when zlib or nghttp2 was.
    TAVROLIN_CURL_LIBRARIES=$(cat "$prefix/zlib.stamp" "$prefix/nghttp2.stamp" | sha256sum | cut -d' ' -f1) \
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
"$root/scripts/deps/notices.sh" windows "$build/licenses" "$prefix/curl" "$prefix"

exe="$build/tools/tavrolin/tavrolin.exe"
echo "$exe: $(stat -c %s "$exe") bytes"
echo "built in $(($(date +%s) - started)) s"
