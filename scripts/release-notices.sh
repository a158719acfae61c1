#!/usr/bin/env bash
# Gathers the licence notices of the libraries that a release binary carries
# inside it into DIR: Debian's copyright file of each library's package (it
# names the authors and holds or names the licence), and every licence text
# from /usr/share/common-licenses that those files refer to.
#   scripts/release-notices.sh linux DIR     the lean Linux binary
#   scripts/release-notices.sh windows DIR   the static tavrolin.exe
# Libraries that stay shared (glibc on Linux; the system DLLs on Windows) are
# not carried and need no notice here.
set -euo pipefail
target=${1:?usage: release-notices.sh linux|windows DIR}
dir=${2:?usage: release-notices.sh linux|windows DIR}

# notice file name, library, Debian package whose copyright file covers it
linux_libraries=(
    "curl|libcurl (HTTP client)|libcurl4-openssl-dev"
    "openssl|OpenSSL (TLS)|libssl3"
    "nghttp2|nghttp2 (HTTP/2)|libnghttp2-14"
    "zlib|zlib (gzip)|zlib1g"
    "gcc-runtime|libstdc++ and libgcc (GCC runtime library exception)|gcc-12-base"
)
# The IDN libraries are LGPL; they are named here only when the binary
# carries them (no shared libidn2 in its dependencies).
idn_libraries=(
    "libidn2|libidn2 (IDN host names)|libidn2-0"
    "libunistring|libunistring (Unicode for libidn2)|libunistring2"
)
windows_libraries=(
    "curl|libcurl (HTTP client)|libcurl4-openssl-dev"
    "nghttp2|nghttp2 (HTTP/2)|libnghttp2-14"
    "zlib|zlib (gzip)|zlib1g"
    "gcc-runtime|libstdc++ and libgcc (GCC runtime library exception)|gcc-mingw-w64-base"
    "mingw-w64-runtime|mingw-w64 runtime and winpthreads|mingw-w64-common"
)

case "$target" in
    linux)
        libraries=("${linux_libraries[@]}")
        if [[ -n "${TAVROLIN_NOTICES_IDN:-}" ]]; then
            libraries+=("${idn_libraries[@]}")
        fi
        ;;
    windows) libraries=("${windows_libraries[@]}") ;;
    *) echo "release-notices: unknown target $target" >&2; exit 2 ;;
esac

rm -rf "$dir"
mkdir -p "$dir/common-licenses"
index="$dir/README.txt"
{
    echo "Libraries built into tavrolin ($target) and their licence notices."
    echo "Each file is the Debian copyright file of the package the library was built from;"
    echo "licence texts they refer to under /usr/share/common-licenses are in common-licenses/."
    echo
} >"$index"

for entry in "${libraries[@]}"; do
    IFS='|' read -r name library package <<<"$entry"
    copyright="/usr/share/doc/$package/copyright"
    if [[ ! -f "$copyright" ]]; then
        echo "release-notices: $copyright is missing (is $package installed?)" >&2
        exit 1
    fi
    cp "$copyright" "$dir/$name.txt"
    printf '%-22s %s (Debian package %s %s)\n' "$name.txt" "$library" "$package" \
        "$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || echo '?')" >>"$index"
    for licence in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9+_.-]*[A-Za-z0-9+_-]' "$copyright" | sort -u); do
        [[ -f "$licence" ]] && cp "$licence" "$dir/common-licenses/"
    done
done
