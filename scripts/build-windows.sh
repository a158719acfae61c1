#!/usr/bin/env bash
# Cross-builds tavrolin.exe for Windows, 64-bit (x86_64) and 32-bit (i686):
# each one static file that needs no DLL beside it. OpenSSL, zlib, nghttp2
# and libcurl are built first from Debian's source packages for the same
# target; nothing prebuilt for Windows is taken from anywhere. TLS is
# OpenSSL's, as on Linux; the server's certificates are judged by Windows'
# own chain engine (tools/tavrolin/platform_windows_chain.cpp).
#   scripts/build-windows.sh              both exes
#   scripts/build-windows.sh x86_64|i686  one of them
# The exes: build-windows/tools/tavrolin/tavrolin.exe (x86_64) and
# build-windows-x86/tools/tavrolin/tavrolin.exe (i686), their notices in
# licenses/ beside tools/. The libraries are built once per architecture
# into ${TAVROLIN_DEPS_DIR:-build-deps}/windows-ARCH/ and kept there while
# their stamps match, so every tree that shares that folder (the release
# check's copy too) uses them; the Debian sources are shared by all builds.
# Needs root on a machine where the Debian packages are missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sources=${TAVROLIN_DEPS_DIR:-$root/build-deps}
mkdir -p "$sources" && sources=$(cd "$sources" && pwd)
jobs=2
started=$(date +%s)

note() { echo "== $*" >&2; }

install_packages() {
    "$root/scripts/setup-deps.sh" --only \
        gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
        gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev \
        cmake make perl dpkg-dev xz-utils ca-certificates
}

# Debian's source packages (the versions scripts/deps/versions chooses),
# fetched once into build-deps/src, shared with the Linux lean build.
fetch_sources() {
    zlib_source=$("$root/scripts/deps/fetch.sh" "$sources" zlib)
    nghttp2_source=$("$root/scripts/deps/fetch.sh" "$sources" nghttp2)
    openssl_source=$("$root/scripts/deps/fetch.sh" "$sources" openssl)
}

# Sets what differs between the two targets.
choose_arch() {
    arch=$1
    case $arch in
        x86_64)
            triplet=x86_64-w64-mingw32
            toolchain="$root/cmake/mingw-w64.cmake"
            openssl_target=mingw64 openssl_arch=()
            build="$root/build-windows" ;;
        i686)
            triplet=i686-w64-mingw32
            toolchain="$root/cmake/mingw-w64-i686.cmake"
            # OpenSSL 3.0's 32-bit assembler output carries an ELF-only
            # directive that mingw's assembler refuses: its C code instead.
            openssl_target=mingw openssl_arch=(no-asm)
            build="$root/build-windows-x86" ;;
        *) echo "build-windows.sh: x86_64 or i686, not $arch" >&2; exit 2 ;;
    esac
    deps="$sources/windows-$arch"
    prefix="$deps/prefix"
    mkdir -p "$deps"
    # The libraries are configured with a copy of the toolchain files kept
    # beside them: the path of a source tree does not enter their stamps, so
    # every tree that shares the folder finds them made.
    local file
    for file in "$root/cmake/mingw-w64.cmake" "$toolchain"; do
        cmp -s "$file" "$deps/toolchain/${file##*/}" ||
            install -D -m 644 "$file" "$deps/toolchain/${file##*/}"
    done
    deps_toolchain="$deps/toolchain/${toolchain##*/}"
}

cmake_target() {
    cmake -DCMAKE_TOOLCHAIN_FILE="$deps_toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# The reuse stamp of a library built here: this script and the toolchain
# files, the source's full Debian version and the flags.
stamp_of() {
    local source=$1
    shift
    echo "script $(cat "${BASH_SOURCE[0]}" "$toolchain" "$root/cmake/mingw-w64.cmake" | sha256sum | cut -d' ' -f1)"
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
    note "$arch: building zlib"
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
    note "$arch: building nghttp2"
    rm -rf "$deps/nghttp2-build"
    printf 'add_compile_options([==[-ffile-prefix-map=%s=.]==] [==[-ffile-prefix-map=%s=.]==])\n' \
        "$src" "$deps/nghttp2-build" >"$maps"
    cmake_target -S "$src" -B "$deps/nghttp2-build" "${options[@]}" >/dev/null
    cmake --build "$deps/nghttp2-build" -j"$jobs" >/dev/null
    cmake --install "$deps/nghttp2-build" >/dev/null
    finish nghttp2 "$src" "$stamp"
}

# OpenSSL's libraries only: no programs, tests or manuals. What a run never
# needs is left out, and with it every way for a file on the user's machine
# to change what the library does: no configuration file is read (curl is
# built not to load one either), no engine or provider module is ever
# loaded (no-dso), no built-in engines. Without file names in its error
# records the library holds no path of this machine; the build's record
# (OpenSSL_version's "built on") takes the date of Debian's changelog entry,
# so the same source gives the same bytes. The install and configuration
# directories are Windows paths nothing reads.
build_openssl() {
    local src=$openssl_source stamp log="$deps/openssl-build.log" epoch
    local options=("$openssl_target" "${openssl_arch[@]}" "--cross-compile-prefix=$triplet-" CC=gcc-posix
                   no-shared no-dso no-module no-engine no-legacy no-autoload-config no-filenames
                   no-tests no-ui-console no-comp no-srp no-srtp no-ssl3 no-weak-ssl-ciphers
                   no-dtls no-sctp no-ct no-cms no-ts no-ocsp no-idea no-seed no-camellia no-aria
                   no-sm2 no-sm3 no-sm4 no-whirlpool no-rc2 no-rc4 no-md4 no-mdc2 no-bf no-cast no-des
                   "--prefix=C:/Program Files/tavrolin/openssl" --openssldir=ssl)
    stamp=$(stamp_of "$src" "${options[@]}")
    current openssl libcrypto.a "$stamp" && return 0
    note "$arch: building OpenSSL (several minutes on two cores; output in $log)"
    epoch=$(dpkg-parsechangelog -l "$src/debian/changelog" -STimestamp)
    rm -rf "$deps/openssl-build" && mkdir -p "$deps/openssl-build"
    if ! (cd "$deps/openssl-build" && SOURCE_DATE_EPOCH=$epoch perl "$src/Configure" "${options[@]}" &&
          SOURCE_DATE_EPOCH=$epoch make -j"$jobs" build_libs) >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "building OpenSSL failed; the whole output is in $log" >&2
        exit 1
    fi
    install -D -m 644 -t "$prefix/lib" "$deps/openssl-build/libssl.a" "$deps/openssl-build/libcrypto.a"
    mkdir -p "$prefix/include/openssl"
    cp "$src/include/openssl/"*.h "$deps/openssl-build/include/openssl/"*.h "$prefix/include/openssl/"
    finish openssl "$src" "$stamp"
}

# curl's minimal configuration is kept in one place for Linux and Windows.
build_curl() {
    note "$arch: curl"
    # Built again when one of the libraries it links was.
    TAVROLIN_CURL_LIBRARIES=$(cat "$prefix/zlib.stamp" "$prefix/nghttp2.stamp" "$prefix/openssl.stamp" | sha256sum | cut -d' ' -f1) \
    TAVROLIN_DEPS_DIR=$sources TAVROLIN_JOBS=$jobs "$root/scripts/deps/build-curl.sh" windows \
        "$deps/curl-build" "$prefix/curl" \
        -DCMAKE_TOOLCHAIN_FILE="$deps_toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON
}

build_tavrolin() {
    note "$arch: building tavrolin.exe"
    cmake_target -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVROLIN_TESTS=OFF -DCMAKE_PREFIX_PATH="$prefix/curl;$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix/curl;$prefix" -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
        >/dev/null
    cmake --build "$build" --target tavrolin -j"$jobs" >/dev/null
}

arches=("$@")
((${#arches[@]} > 0)) || arches=(x86_64 i686)
install_packages
fetch_sources
for wanted in "${arches[@]}"; do
    choose_arch "$wanted"
    build_zlib
    build_nghttp2
    build_openssl
    build_curl
    build_tavrolin
    "$root/scripts/deps/notices.sh" windows "$build/licenses" "$prefix/curl" "$prefix"
    exe="$build/tools/tavrolin/tavrolin.exe"
    echo "$exe: $(stat -c %s "$exe") bytes"
done
echo "built in $(($(date +%s) - started)) s"
