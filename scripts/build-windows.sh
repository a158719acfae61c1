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

# apt-get or apt-cache with source entries made from this machine's own package
# sources (the same archives and keys, "deb" turned into "deb-src"), kept in a
# private directory so that the system's apt configuration stays as it is.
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
        if (cd "$deps/src" && apt_sources apt-get source -qq "$name=$version" >&2); then
            note "$name $version"
            return 0
        fi
        note "$name $version could not be fetched; trying an older version"
    done
    echo "no source package of $name could be fetched" >&2
    exit 1
}

fetch_sources() {
    mkdir -p "$deps/src"
    local wanted=() name
    for name in zlib nghttp2 curl; do
        compgen -G "$deps/src/$name-*/" >/dev/null || wanted+=("$name")
    done
    ((${#wanted[@]} == 0)) && return 0
    note "fetching source packages: ${wanted[*]}"
    "$root/scripts/windows/apt-source-config.sh" "$deps/apt" >&2
    # An archive without source indexes only warns here; fetch_source says
    # clearly if a package cannot be found.
    apt_sources apt-get update -qq >&2 || note "some source indexes could not be fetched"
    for name in "${wanted[@]}"; do
        fetch_source "$name"
    done
}

source_dir() {
    local dirs=("$deps/src/$1"-*/)
    echo "${dirs[0]%/}"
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
    local src objects=() name
    src=$(source_dir zlib)
    rm -rf "$deps/zlib-build" && mkdir -p "$deps/zlib-build"
    for name in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                inftrees trees uncompr zutil; do
        "$triplet-gcc-posix" -O2 -I"$src" -c "$src/$name.c" -o "$deps/zlib-build/$name.o"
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
    cmake_target -S "$(source_dir nghttp2)" -B "$deps/nghttp2-build" \
          -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
          -DENABLE_DOC=OFF -DENABLE_PYTHON_BINDINGS=OFF -DWITH_LIBXML2=OFF -DWITH_JEMALLOC=OFF \
          -DHAVE_CLOCK_GETTIME= >/dev/null
    cmake --build "$deps/nghttp2-build" -j"$jobs" >/dev/null
    cmake --install "$deps/nghttp2-build" >/dev/null
}

# Only what tavrolin uses: HTTP and HTTPS, TLS through Schannel (Windows' own
# TLS and certificate store), HTTP/2 through nghttp2, gzip through zlib. No CA
# file is built in: curl would otherwise bake in this machine's bundle path, and
# Schannel would then verify against that missing file instead of the store.
# curl 7.88 offers ALPN through Schannel only when built with Microsoft's
# compiler, though mingw-w64's headers have all it needs; without ALPN no
# server would ever choose HTTP/2.
build_curl() {
    [[ -f "$prefix/lib/libcurl.a" ]] && return 0
    note "building curl"
    cmake_target -S "$(source_dir curl)" -B "$deps/curl-build" \
          -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
          -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
          -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF \
          -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF \
          -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
          -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
          -DCURL_USE_LIBPSL=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF \
          -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
          -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB -DHAS_ALPN=1" >/dev/null
    cmake --build "$deps/curl-build" -j"$jobs" >/dev/null
    cmake --install "$deps/curl-build" >/dev/null
}

build_tavrolin() {
    note "building tavrolin.exe"
    cmake_target -S "$root" -B "$build" -DTAVROLIN_TESTS=OFF >/dev/null
    cmake --build "$build" --target tavrolin -j"$jobs" >/dev/null
}

install_packages
fetch_sources
build_zlib
build_nghttp2
build_curl
build_tavrolin

exe="$build/tools/tavrolin/tavrolin.exe"
echo "$exe: $(stat -c %s "$exe") bytes"
echo "built in $(($(date +%s) - started)) s"
