#!/usr/bin/env bash
# Builds the static libcurl that tavrolin links, from Debian's own curl source
# package (the version scripts/deps/versions chooses), with only what a run
# uses: HTTP and HTTPS, HTTP/2 through nghttp2, gzip through zlib, TLS through
# OpenSSL (on Linux Debian's own -dev package, with Debian's hardening
# flags; on Windows built from Debian's source by scripts/build-windows.sh),
# proxies with Basic authentication. No other protocol, no IDN (tavrolin
# converts host names itself), no brotli, zstd, SSH, PSL, GSS-API, Unix
# sockets, WebSockets, alt-svc, HSTS, cookies, .netrc, MIME, DNS-over-HTTPS or
# other authentication schemes: tavrolin sets none of the options that would
# use them. The one place that knows curl's
# configuration: the Linux lean build (cmake/LeanCurl.cmake) and
# scripts/build-windows.sh both call it.
#   scripts/deps/build-curl.sh openssl|windows BUILD_DIR PREFIX [CMAKE_ARG...]
# CMAKE_ARGs are added to curl's configuration (a cross toolchain, search
# paths). On Linux the static OpenSSL, nghttp2 and zlib come from the Debian
# -dev packages scripts/deps/versions pins (fetched and unpacked by
# scripts/deps/fetch.sh, whatever the builder has installed): their archives
# and headers are copied into PREFIX/lib and PREFIX/include, their copyright
# files and records into PREFIX/share/licenses/NAME, and curl is built
# against those alone. An install in PREFIX is kept while its stamp (written
# last) matches: this script, the source's full Debian version, the flags,
# the arguments and the libraries built against (their Debian versions; the
# Windows build passes its own libraries' stamps in TAVROLIN_CURL_LIBRARIES).
# Sources and packages go to ${TAVROLIN_DEPS_DIR:-build-deps}.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
tls=${1:?usage: build-curl.sh openssl|windows BUILD_DIR PREFIX [CMAKE_ARG...]}
build=${2:?usage: build-curl.sh openssl|windows BUILD_DIR PREFIX [CMAKE_ARG...]}
prefix=${3:?usage: build-curl.sh openssl|windows BUILD_DIR PREFIX [CMAKE_ARG...]}
shift 3
deps=${TAVROLIN_DEPS_DIR:-$root/build-deps}
jobs=${TAVROLIN_JOBS:-2}

note() { echo "== curl: $*" >&2; }

# Debian's hardening flags, as dpkg-buildflags gives them for a package built
# with every hardening feature, plus stack clash protection and control-flow
# protection, which Debian 12's dpkg does not add yet. Optimisation and debug
# information stay with the build type, and the path maps are set below, so
# those of dpkg-buildflags are left out. Nothing of the environment is asked.
hardening() {
    command -v dpkg-buildflags >/dev/null ||
        { echo "build-curl.sh: dpkg-buildflags (dpkg-dev) gives the hardening flags; it is missing" >&2; exit 1; }
    local get="env -i PATH=/usr/bin:/bin DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get" flag
    local cppflags compile link
    cppflags=$($get CPPFLAGS)
    compile=$($get CFLAGS)
    link=$($get LDFLAGS)
    cflags=()
    for flag in $cppflags $compile -fstack-clash-protection -fcf-protection; do
        case $flag in
            -g | -O* | -ffile-prefix-map=* | -fdebug-prefix-map=* | -fmacro-prefix-map=*) ;;
            *) [[ " ${cflags[*]} " == *" $flag "* ]] || cflags+=("$flag") ;;
        esac
    done
    read -r -a ldflags <<<"$link"
}

common=(
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF
    -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
    -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF
    -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_GNUTLS=OFF
    -DCURL_USE_RUSTLS=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DUSE_OPENSSL_QUIC=OFF
    -DUSE_LIBRTMP=OFF -DUSE_HTTPSRR=OFF -DUSE_ECH=OFF -DUSE_SSLS_EXPORT=OFF
    -DCURL_DISABLE_WEBSOCKETS=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON
    -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_FORM_API=ON
    -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_DIGEST_AUTH=ON
    -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON -DCURL_DISABLE_AWS=ON
    -DCURL_DISABLE_SRP=ON -DCURL_DISABLE_IPFS=ON
)
case $tls in
    # Debian's own trust store locations, as its libcurl has them; tavrolin
    # chooses between the bundle and the hashed directory at run time.
    openssl)
        hardening
        tls_options=(-DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF
                     -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs)
        packages=(libssl-dev libnghttp2-dev zlib1g-dev) ;;
    # Windows: OpenSSL, nghttp2 and zlib built for the target by
    # scripts/build-windows.sh, found through the CMAKE_ARGs it passes. No CA
    # file or directory is built in (curl would otherwise bake in this
    # machine's paths): Windows' chain engine judges the server's
    # certificates (the program installs it on each TLS context), and no
    # OpenSSL configuration file is read from the user's machine. IDN through
    # Windows' own IdnToAscii.
    windows)
        tls_options=(-DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DUSE_WIN32_IDN=ON
                     -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON -DCURL_USE_PKGCONFIG=OFF
                     -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)
        cflags=(-DNGHTTP2_STATICLIB) ldflags=() packages=() ;;
    *) echo "build-curl.sh: openssl or windows, not $tls" >&2; exit 2 ;;
esac

# Build directories configured at the same time share this install: one
# builds, the others wait and then find it made.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9

source_dir=$("$here/fetch.sh" "$deps" curl)
# No path of this machine in the library: __FILE__ in curl's messages and
# asserts names the file relative to the source (and build) directory. The
# maps go in through add_compile_options (a project include), which keeps a
# path with blanks one argument; CMAKE_C_FLAGS is split at blanks.
path_maps=("-ffile-prefix-map=$source_dir=." "-ffile-prefix-map=$build=.")

# The pinned -dev packages, unpacked in build-deps/pkg.
declare -A unpacked=()
libraries=${TAVROLIN_CURL_LIBRARIES:-}
for package in "${packages[@]}"; do
    unpacked[$package]=$("$here/fetch.sh" "$deps" "$package")
    libraries+="$package $(sed -n 's/^version //p' "${unpacked[$package]}/.tavrolin-source") "
done

# The install is reused only when all it was made from is the same.
stamp=$(
    echo "script $(sha256sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)"
    echo "source curl $(sed -n 's/^version //p' "$source_dir/.tavrolin-source") ($(sed -n 's/^suite //p' "$source_dir/.tavrolin-source"))"
    echo "tls $tls"
    echo "cflags ${cflags[*]}"
    echo "paths ${path_maps[*]}"
    echo "ldflags ${ldflags[*]}"
    echo "arguments $*"
    echo "libraries $libraries"
)
if [[ -f "$prefix/lib/libcurl.a" && "$(cat "$prefix/curl.stamp" 2>/dev/null)" == "$stamp" ]]; then
    exit 0
fi

log="$build/build.log"
# The stamp goes first: an install half removed must not look complete.
rm -f "$prefix/curl.stamp"
rm -rf "$build" "$prefix"
mkdir -p "$build"
# A CMake list of the path maps, each in a bracket argument.
project_include="$build/tavrolin-paths.cmake"
printf 'add_compile_options(%s)\n' "$(printf '[==[%s]==] ' "${path_maps[@]}")" >"$project_include"

# The -dev packages' archives, headers (the multiarch ones merged in) and
# notices, into the prefix that curl and tavrolin then take them from.
library_options=()
if ((${#packages[@]} > 0)); then
    mkdir -p "$prefix/lib" "$prefix/include"
    for package in "${packages[@]}"; do
        package_root=${unpacked[$package]}
        find "$package_root/usr/lib" -name '*.a' -exec cp {} "$prefix/lib/" \;
        cp -r "$package_root/usr/include/." "$prefix/include/"
        install -D -m 644 "$package_root/usr/share/doc/$package/copyright" "$prefix/share/licenses/$package/copyright"
        install -D -m 644 "$package_root/.tavrolin-source" "$prefix/share/licenses/$package/source"
    done
    for multiarch in "$prefix/include/"*-linux-gnu*/; do
        [[ -d "$multiarch" ]] || continue
        cp -r "$multiarch." "$prefix/include/"
        rm -rf "$multiarch"
    done
    library_options=(-DCURL_USE_PKGCONFIG=OFF
        -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_INCLUDE_DIR="$prefix/include"
        -DOPENSSL_SSL_LIBRARY="$prefix/lib/libssl.a" -DOPENSSL_CRYPTO_LIBRARY="$prefix/lib/libcrypto.a"
        -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a"
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")
fi
fail() {
    tail -n 40 "$log" >&2
    echo "building curl failed; the whole output is in $log" >&2
    exit 1
}
note "configuring $(basename "$source_dir") (output in $log)"
cmake -S "$source_dir" -B "$build" "${common[@]}" "${tls_options[@]}" "${library_options[@]}" \
    "-DCMAKE_PROJECT_INCLUDE=$project_include" "-DCMAKE_C_FLAGS=${cflags[*]}" \
    "-DCMAKE_EXE_LINKER_FLAGS=${ldflags[*]}" "-DCMAKE_SHARED_LINKER_FLAGS=${ldflags[*]}" "$@" \
    >"$log" 2>&1 || fail
# curl turns a feature off quietly when its library is not found.
for feature in USE_NGHTTP2 HAVE_LIBZ USE_OPENSSL; do
    if ! grep -q "^#define $feature 1" "$build/lib/curl_config.h"; then
        echo "curl was configured without $feature (its library was not found)" >>"$log"
        fail
    fi
done
note "compiling (about a minute on two cores)"
# make's own percentages, one line per tenth, so that a log shows progress too.
cmake --build "$build" -j"$jobs" 2>&1 | tee -a "$log" |
    awk 'match($0, /^\[ *[0-9]+%\]/) {
             p = int(substr($0, 2, RLENGTH - 3) / 10) * 10
             if (p > shown) { shown = p; printf "== curl: %d%%\n", p > "/dev/stderr"; fflush("/dev/stderr") }
         }' || fail
cmake --install "$build" >>"$log" 2>&1 || fail
# The headers keep the source's file times, which can be older than objects
# a program compiled against an earlier install: newer times make them rebuild.
find "$prefix/include" -type f -exec touch {} +
# The licence text and the source's record go along with the library, for
# the notices.
install -D -m 644 "$source_dir/COPYING" "$prefix/share/licenses/curl/COPYING"
install -D -m 644 "$source_dir/.tavrolin-source" "$prefix/share/licenses/curl/source"
# Written last: an interrupted build has none and is made again.
echo "$stamp" >"$prefix/curl.stamp.new"
mv "$prefix/curl.stamp.new" "$prefix/curl.stamp"
note "done"
