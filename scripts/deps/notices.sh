#!/usr/bin/env bash
# Writes the licence notices of every library linked into the lean tavrolin
# binary into OUTDIR: one file per library, every licence text from
# /usr/share/common-licenses that those files refer to in OUTDIR/common-licenses/,
# and OUTDIR/README.txt naming them with the versions they came from. Shipped
# next to the binary (the release archives and the .deb take OUTDIR as it is).
#   scripts/deps/notices.sh linux OUTDIR CURL_PREFIX      (the -dev packages' notices in CURL_PREFIX)
#   scripts/deps/notices.sh windows OUTDIR CURL_PREFIX DEPS_PREFIX
# What was built here from a Debian source package (curl; OpenSSL, zlib and
# nghttp2 for Windows) or unpacked from a pinned Debian package (the OpenSSL, nghttp2 and
# zlib -dev packages on Linux, whose static archives are linked) is named by
# that Debian version, from the record put beside the licence text in
# PREFIX/share/licenses/NAME/ (curl's own COPYING, Debian's copyright file
# for the others); an older version than the suite's index named is said so.
# What is linked from installed packages (the C++ and mingw-w64 runtimes) is
# named by that package's version and copyright file. Libraries of the system
# that are not carried (glibc, and libidn2 with libunistring, opened at run
# time, on Linux; Windows' own DLLs) need no notice here.
set -euo pipefail
target=${1:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX [DEPS_PREFIX]}
out=${2:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX [DEPS_PREFIX]}
curl_prefix=${3:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX [DEPS_PREFIX]}
deps_prefix=${4:-$curl_prefix}
doc=/usr/share/doc

# notice file name|library|Debian package whose copyright file covers it
# (installed), or "prefix:NAME" for what DEPS_PREFIX/share/licenses/NAME holds
case $target in
    linux)
        libraries=(
            "openssl|OpenSSL (TLS)|prefix:libssl-dev"
            "nghttp2|nghttp2 (HTTP/2)|prefix:libnghttp2-dev"
            "zlib|zlib (gzip)|prefix:zlib1g-dev"
            "gcc-runtime|GCC's C++ runtime: libstdc++ and libgcc (GCC runtime library exception)|libstdc++6"
        )
        shared="glibc stays a shared library of the system; libidn2 and libunistring (LGPL), the system's too, are opened at run time when a host name needs converting to Punycode." ;;
    windows)
        [[ -n "${4:-}" ]] || { echo "notices.sh: windows needs DEPS_PREFIX" >&2; exit 2; }
        libraries=(
            "openssl|OpenSSL (TLS)|prefix:openssl"
            "nghttp2|nghttp2 (HTTP/2)|prefix:nghttp2"
            "zlib|zlib (gzip)|prefix:zlib"
            "gcc-runtime|GCC's C++ runtime: libstdc++ and libgcc (GCC runtime library exception)|gcc-mingw-w64-base"
            "mingw-w64-runtime|mingw-w64 runtime and winpthreads|mingw-w64-common"
        )
        shared="The certificate stores, the check of the server's certificates and IDN conversion are Windows' own." ;;
    *) echo "notices.sh: linux or windows, not $target" >&2; exit 2 ;;
esac

# "Debian source package NAME VERSION (SUITE)" from a build's record, and a
# note when the suite's index named a newer revision.
built_from() {
    local record=$1 package version suite newest what="source package"
    [[ -f "$record" ]] || { echo "notices.sh: $record is missing (build it again)" >&2; exit 1; }
    package=$(sed -n 's/^package //p' "$record")
    [[ "$(sed -n 's/^kind //p' "$record")" != package ]] || what="package"
    version=$(sed -n 's/^version //p' "$record")
    suite=$(sed -n 's/^suite //p' "$record")
    newest=$(sed -n 's/^newest //p' "$record")
    if [[ "$what" == package ]]; then
        printf "from Debian's package %s %s (%s)" "$package" "$version" "$suite"
    else
        printf "built from Debian's source package %s %s (%s)" "$package" "$version" "$suite"
    fi
    if [[ "$newest" != "$version" ]]; then
        printf '; the signed index also named the newer revision %s when it was fetched' "$newest"
    fi
}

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

origin=$(built_from "$curl_prefix/share/licenses/curl/source")
add curl "$curl_prefix/share/licenses/curl/COPYING" "libcurl $curl_version (HTTP client), $origin"
for entry in "${libraries[@]}"; do
    IFS='|' read -r name library package <<<"$entry"
    if [[ "$package" == prefix:* ]]; then
        licences="$deps_prefix/share/licenses/${package#prefix:}"
        [[ -f "$licences/copyright" ]] || { echo "notices.sh: $licences/copyright is missing" >&2; exit 1; }
        origin=$(built_from "$licences/source")
        add "$name" "$licences/copyright" "$library, $origin"
        continue
    fi
    copyright="$doc/$package/copyright"
    if [[ ! -f "$copyright" ]]; then
        echo "notices.sh: $copyright is missing (is $package installed?)" >&2
        exit 1
    fi
    version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo '?')
    add "$name" "$copyright" "$library, installed Debian package $package $version"
done
rmdir --ignore-fail-on-non-empty "$out/common-licenses"

{
    echo "tavrolin ($target) contains code of these libraries, linked in statically."
    echo "Each file holds the library's copyright and licence notice; the licence texts those"
    echo "files refer to under /usr/share/common-licenses are in common-licenses/."
    echo
    printf '%s\n' "${index[@]}"
    echo
    if [[ -n "${TAVROLIN_NOTICES_EXCEPTION:-}" ]]; then
        echo "Released knowingly behind a newer Debian revision: $TAVROLIN_NOTICES_EXCEPTION"
        echo
    fi
    echo "$shared"
} >"$out/README.txt"
