#!/usr/bin/env bash
# Writes a private apt configuration for one Debian suite into DIR: binary
# and source package entries for SUITE from the Debian archive this
# machine's apt uses, and for SUITE-security from its security archive, all
# verified with Debian's archive keyring (debian-archive-keyring). Used with
# apt's -o Dir::Etc::SourceList / SourceParts options, so /etc/apt and the
# system's package lists stay as they are.
#   scripts/deps/apt-source-config.sh DIR SUITE
# Where the machine's apt names no security suite (a debootstrap root, some
# cloud images), the security archive is the one Debian's convention puts
# beside the main one: .../debian-security for .../debian. A machine that is
# not Debian (Ubuntu) has no Debian archive of its own: TAVROLIN_DEBIAN_ARCHIVE
# names one (a Debian mirror's URL, e.g. http://MIRROR/debian), and its
# security archive is derived the same way unless
# TAVROLIN_DEBIAN_SECURITY_ARCHIVE names it.
set -euo pipefail
dir=${1:?usage: apt-source-config.sh DIR SUITE}
suite=${2:?usage: apt-source-config.sh DIR SUITE}
etc=${TAVROLIN_APT_ETC:-/etc/apt}
os_release=${TAVROLIN_OS_RELEASE:-/etc/os-release}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
say() { echo "apt-source-config: $*" >&2; }
[[ -f "$keyring" ]] || { say "$keyring is missing (package debian-archive-keyring)"; exit 1; }
os_id=$(. "$os_release" && echo "${ID:-}")
codename=$(. "$os_release" && echo "${VERSION_CODENAME:-}")

# "URI SUITE" for every binary package entry configured on this machine, in
# both formats: "deb [options] uri suite components" and deb822 stanzas.
configured() {
    local list
    for list in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
        [[ -f "$list" ]] || continue
        sed -E -n 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([^[:space:]]+).*/\2 \3/p' "$list"
    done
    for list in "$etc"/sources.list.d/*.sources; do
        [[ -f "$list" ]] || continue
        awk 'BEGIN { RS = "" }
             { types = uris = suites = ""; enabled = "yes"
               n = split($0, lines, "\n")
               for (i = 1; i <= n; i++) {
                   line = lines[i]
                   if (line ~ /^[[:space:]]*#/) continue
                   if (sub(/^Types:[[:space:]]*/, "", line)) types = line
                   else if (sub(/^URIs:[[:space:]]*/, "", line)) uris = line
                   else if (sub(/^Suites:[[:space:]]*/, "", line)) suites = line
                   else if (sub(/^Enabled:[[:space:]]*/, "", line)) enabled = tolower(line)
               }
               if (enabled == "no" || types !~ /(^|[[:space:]])deb([[:space:]]|$)/) next
               nu = split(uris, u, /[[:space:]]+/); ns = split(suites, s, /[[:space:]]+/)
               for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) if (u[i] != "" && s[j] != "") print u[i], s[j]
             }' "$list"
    done
}

# The archive that serves the machine's own suite NAME.
archive_of() {
    configured | awk -v want="$1" '$2 == want { print $1; exit }'
}

# Debian's security archive stands beside the main one: .../debian-security.
beside() {
    local uri=${1%/}
    [[ "$uri" == */debian ]] && echo "$uri-security"
}

if [[ -n "${TAVROLIN_DEBIAN_ARCHIVE:-}" ]]; then
    main_uri=$TAVROLIN_DEBIAN_ARCHIVE
    security_uri=${TAVROLIN_DEBIAN_SECURITY_ARCHIVE:-}
elif [[ "$os_id" == debian ]]; then
    [[ -n "$codename" ]] || { say "no VERSION_CODENAME in $os_release"; exit 1; }
    main_uri=$(archive_of "$codename")
    [[ -n "$main_uri" ]] || { say "no Debian archive configured for $codename in $etc"; exit 1; }
    security_uri=$(archive_of "$codename-security")
else
    say "this system (${os_id:-unknown}) has no Debian archive of its own: set TAVROLIN_DEBIAN_ARCHIVE" \
        "to a Debian mirror's URL (http://MIRROR/debian) for Debian's $suite packages"
    exit 1
fi
if [[ -z "$security_uri" ]]; then
    security_uri=$(beside "$main_uri") ||
        { say "no security archive for $suite-security: $main_uri does not end in /debian; set TAVROLIN_DEBIAN_SECURITY_ARCHIVE"; exit 1; }
    say "no security suite configured; using $security_uri $suite-security, beside $main_uri by Debian's convention"
fi

# DIR/sources.list.d names both archives (for the indexes); DIR/security and
# DIR/main name one each, for fetching a version from one archive's pool.
entry() {
    printf 'Types: deb deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$1" "$2" "$keyring"
}
rm -rf "$dir/sources.list.d" "$dir/security" "$dir/main"
mkdir -p "$dir/sources.list.d" "$dir/security" "$dir/main" "$dir/lists/partial" "$dir/cache/archives/partial"
: >"$dir/sources.list"
entry "$security_uri" "$suite-security" >"$dir/security/debian-$suite-security.sources"
entry "$main_uri" "$suite" >"$dir/main/debian-$suite.sources"
cp "$dir/security/"*.sources "$dir/main/"*.sources "$dir/sources.list.d/"
