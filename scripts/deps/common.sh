# Shared by the scripts that fetch and compare Debian's packages
# (fetch.sh, check): the pins of
# scripts/deps/versions, the private apt configuration of a suite and the
# order of Debian versions. Sourced, not run; DEPS must be set.
deps_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pins="$deps_here/versions"

# "NAME SUITE VERSION KIND" of every pin (KIND: source or package).
all_pins() {
    awk '!/^[[:space:]]*(#|$)/ { print $1, $2, $3, $4 }' "$pins"
}

# Sets suite, pinned and kind for NAME, or fails.
read_pin() {
    local name=$1
    suite='' pinned='' kind=''
    read -r suite pinned kind < <(all_pins | awk -v name="$name" '$1 == name { print $2, $3, $4 }')
    [[ -n "$pinned" && ( "$kind" == source || "$kind" == package ) ]] ||
        { echo "$name is not pinned as a source or a package in $pins" >&2; return 2; }
}

# The private apt configuration of SUITE (apt-source-config.sh writes it).
apt_dir_of() { echo "$DEPS/apt/$1"; }

# apt-get or apt-cache with the private entries of SUITE, so that the system's
# apt configuration and package lists stay as they are. With ARCHIVE
# "security" or "main", that archive's entry only: an index can name a
# version whose files only the other archive serves, and apt would fetch it
# from the first entry that names it. Slow or silent archives give up soon.
apt_private() {
    local tool=$1 suite=$2 dir parts
    dir=$(apt_dir_of "$suite")
    parts=$dir/sources.list.d
    shift 2
    if [[ "$1" == security || "$1" == main ]]; then parts=$dir/$1; shift; fi
    "$tool" -o Dir::Etc::SourceList="$dir/sources.list" \
            -o Dir::Etc::SourceParts="$parts" \
            -o Dir::State::Lists="$dir/lists" \
            -o Dir::Cache="$dir/cache" \
            -o APT::Sandbox::User=root \
            -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20 -o Acquire::Retries=1 \
            "$@"
}

# Writes SUITE's private configuration and fetches its signed indexes.
refresh_index() {
    local suite=$1
    "$deps_here/apt-source-config.sh" "$(apt_dir_of "$suite")" "$suite" >&2 || return 1
    apt_private apt-get "$suite" update -qq >&2
}

# Versions, newest first, in Debian's order.
newest_first() {
    local versions=() version i j
    while read -r version; do [[ -n "$version" ]] && versions+=("$version"); done
    for ((i = 0; i < ${#versions[@]}; i++)); do
        for ((j = i + 1; j < ${#versions[@]}; j++)); do
            if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
                version=${versions[i]}; versions[i]=${versions[j]}; versions[j]=$version
            fi
        done
    done
    ((${#versions[@]} == 0)) || printf '%s\n' "${versions[@]}"
}

# "VERSION ARCHIVE" (main or security) for every version of NAME (KIND) that
# SUITE's signed indexes name, newest first; a version both name comes once,
# for each archive.
named_versions() {
    local name=$1 suite=$2 kind=$3 archive
    for archive in main security; do
        if [[ "$kind" == source ]]; then
            apt_private apt-cache "$suite" "$archive" showsrc --only-source "$name" 2>/dev/null |
                sed -n 's/^Version: //p'
        else
            apt_private apt-cache "$suite" "$archive" show "$name" 2>/dev/null | sed -n 's/^Version: //p'
        fi | sort -u | sed "s/\$/ $archive/"
    done | sort -u | {
        declare -A where=()
        while read -r version archive; do where[$version]+="${where[$version]:+,}$archive"; done
        for version in "${!where[@]}"; do echo "$version"; done | newest_first |
            while read -r version; do echo "$version ${where[$version]}"; done
    }
}

# Fetches NAME=VERSION (KIND) into the current directory from whichever of
# SUITE's archives serves it; apt checks each file's hash against that
# archive's signed index. Prints the archive; apt's complaints go to LOG.
download_from_archive() {
    local name=$1 version=$2 suite=$3 kind=$4 log=$5 archive
    : >"$log"
    for archive in security main; do
        find . -mindepth 1 -delete
        if [[ "$kind" == source ]]; then
            apt_private apt-get "$suite" "$archive" source --download-only -qq "$name=$version" >>"$log" 2>&1
        else
            apt_private apt-get "$suite" "$archive" download -qq "$name=$version" >>"$log" 2>&1
        fi && { echo "$archive"; return 0; }
    done
    return 1
}
