#!/usr/bin/env bash
# Writes the licence notices of every library linked into the lean tavrolin
# binary into OUTDIR: one file per library, every licence text from
# /usr/share/common-licenses that those files refer to in OUTDIR/common-licenses/,
# and OUTDIR/README.txt naming them with the versions they came from. Shipped
# next to the binary (the release archives and the .deb take OUTDIR as it is).
#   scripts/deps/notices.sh linux|windows OUTDIR CURL_PREFIX
# curl's own COPYING comes from CURL_PREFIX (scripts/deps/build-curl.sh puts it
# there); the others are the copyright files of the Debian packages the code
# was taken from. Libraries of the system that are not carried (glibc, and
# libidn2 with libunistring, opened at run time, on Linux; Windows' own DLLs)
# need no notice here.
set -euo pipefail
target=${1:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX}
out=${2:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX}
curl_prefix=${3:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX}
doc=/usr/share/doc

# notice file name|library|Debian package whose copyright file covers it
case $target in
    linux)
        libraries=(
            "openssl|OpenSSL (TLS)|libssl3"
            "nghttp2|nghttp2 (HTTP/2)|libnghttp2-14"
            "zlib|zlib (gzip)|zlib1g"
            "gcc-runtime|GCC's C++ runtime: libstdc++ and libgcc (GCC runtime library exception)|libstdc++6"
        )
        shared="glibc stays a shared library of the system; libidn2 and libunistring (LGPL), the system's too, are opened at run time when a host name needs converting to Punycode." ;;
    windows)
        libraries=(
            "nghttp2|nghttp2 (HTTP/2)|libnghttp2-14"
            "zlib|zlib (gzip)|zlib1g"
            "gcc-runtime|GCC's C++ runtime: libstdc++ and libgcc (GCC runtime library exception)|gcc-mingw-w64-base"
            "mingw-w64-runtime|mingw-w64 runtime and winpthreads|mingw-w64-common"
        )
        shared="TLS, the certificate store and IDN conversion are Windows' own." ;;
    *) echo "notices.sh: linux or windows, not $target" >&2; exit 2 ;;
esac

curl_version=$(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"$/\1/p' "$curl_prefix/include/curl/curlver.h")
[[ -n "$curl_version" ]] || { echo "notices.sh: no libcurl version in $curl_prefix/include/curl/curlver.h" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/common-licenses"
index=()

# A notice file and the licence texts it refers to.
add() {
    local name=$1 source=$2 line=$3 licence
    cp "$source" "$out/$name.txt"
    index+=("$(printf '%-22s %s' "$name.txt" "$line")")
    for licence in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9+_.-]*[A-Za-z0-9+_-]' "$source" | sort -u); do
        if [[ -f "$licence" ]]; then cp "$licence" "$out/common-licenses/"; fi
    done
}

add curl "$curl_prefix/share/licenses/curl/COPYING" "libcurl $curl_version (HTTP client), from Debian's curl source package"
for entry in "${libraries[@]}"; do
    IFS='|' read -r name library package <<<"$entry"
    copyright="$doc/$package/copyright"
    if [[ ! -f "$copyright" ]]; then
        echo "notices.sh: $copyright is missing (is $package installed?)" >&2
        exit 1
    fi
    version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo '?')
    add "$name" "$copyright" "$library, Debian package $package $version"
done
rmdir --ignore-fail-on-non-empty "$out/common-licenses"

{
    echo "tavrolin ($target) contains code of these libraries, linked in statically."
    echo "Each file holds the library's copyright and licence notice; the licence texts those"
    echo "files refer to under /usr/share/common-licenses are in common-licenses/."
    echo
    printf '%s\n' "${index[@]}"
    echo
    echo "$shared"
} >"$out/README.txt"
