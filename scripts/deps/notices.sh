#!/usr/bin/env bash
# Writes the licence notices of every library linked into the lean tavrolin
# binary into OUTDIR, one file per library, and OUTDIR/README naming them. Shipped
# next to the binary.
#   scripts/deps/notices.sh linux|windows OUTDIR CURL_PREFIX
# curl's own COPYING comes from CURL_PREFIX (scripts/deps/build-curl.sh puts it
# there); the others are the copyright files of the Debian packages the code
# was taken from.
set -euo pipefail
target=${1:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX}
out=${2:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX}
curl_prefix=${3:?usage: notices.sh linux|windows OUTDIR CURL_PREFIX}
doc=/usr/share/doc

rm -rf "$out"
mkdir -p "$out"
copy() {
    local name=$1
    shift
    cat "$@" >"$out/$name.txt"
}

copy curl "$curl_prefix/share/licenses/curl/COPYING"
copy nghttp2 "$doc/libnghttp2-14/copyright"
copy zlib "$doc/zlib1g/copyright"
case $target in
    linux)
        copy openssl "$doc/libssl3/copyright" /usr/share/common-licenses/Apache-2.0
        copy gcc-runtime "$doc/libstdc++6/copyright" /usr/share/common-licenses/GPL-3
        bundled="curl, OpenSSL, nghttp2, zlib and GCC's C++ runtime (libstdc++, libgcc)"
        shared="glibc, libidn2 and libunistring (LGPL) stay shared libraries of the system." ;;
    windows)
        copy gcc-runtime "$doc/gcc-mingw-w64-base/copyright" /usr/share/common-licenses/GPL-3
        copy mingw-w64-runtime "$doc/mingw-w64-common/copyright"
        bundled="curl, nghttp2, zlib, GCC's C++ runtime and the mingw-w64 runtime (winpthreads)"
        shared="TLS, the certificate store and IDN conversion are Windows' own." ;;
    *) echo "notices.sh: linux or windows, not $target" >&2; exit 2 ;;
esac
cat >"$out/README" <<EOF
tavrolin contains code of these libraries, linked in statically:
$bundled.
Their licence texts are in the files beside this one. $shared
EOF
