#!/usr/bin/env bash
# Writes a private apt configuration of source-package entries for one Debian
# suite into DIR: SUITE from the Debian archive this machine's apt uses, and
# SUITE-security from its security archive, both verified with the machine's
# Debian archive keyring. Used with apt-get's -o Dir::Etc::SourceList /
# SourceParts options, so /etc/apt and the system's package lists stay as
# they are.
#   scripts/deps/apt-source-config.sh DIR SUITE
set -euo pipefail
dir=${1:?usage: apt-source-config.sh DIR SUITE}
suite=${2:?usage: apt-source-config.sh DIR SUITE}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -f "$keyring" ]] || { echo "apt-source-config: $keyring is missing (debian-archive-keyring)" >&2; exit 1; }
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n "$codename" ]] || { echo "apt-source-config: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }

# "URI SUITE" for every binary package entry configured on this machine, in
# both formats: "deb [options] uri suite components" and deb822 stanzas.
configured() {
    local list
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$list" ]] || continue
        sed -E -n 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([^[:space:]]+).*/\2 \3/p' "$list"
    done
    for list in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$list" ]] || continue
        awk 'BEGIN { RS = "" }
             { types = uris = suites = ""
               n = split($0, lines, "\n")
               for (i = 1; i <= n; i++) {
                   line = lines[i]
                   if (line ~ /^[[:space:]]*#/) continue
                   if (sub(/^Types:[[:space:]]*/, "", line)) types = line
                   else if (sub(/^URIs:[[:space:]]*/, "", line)) uris = line
                   else if (sub(/^Suites:[[:space:]]*/, "", line)) suites = line
               }
               if (types !~ /(^|[[:space:]])deb([[:space:]]|$)/) next
               nu = split(uris, u, /[[:space:]]+/); ns = split(suites, s, /[[:space:]]+/)
               for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) if (u[i] != "" && s[j] != "") print u[i], s[j]
             }' "$list"
    done
}

# The archive that serves the machine's own suite NAME.
archive_of() {
    configured | awk -v want="$1" '$2 == want { print $1; exit }'
}
main_uri=$(archive_of "$codename")
security_uri=$(archive_of "$codename-security")
[[ -n "$main_uri" ]] || { echo "apt-source-config: no Debian archive configured for $codename in /etc/apt" >&2; exit 1; }
[[ -n "$security_uri" ]] || { echo "apt-source-config: no security archive configured for $codename-security in /etc/apt" >&2; exit 1; }

# DIR/sources.list.d names both archives (for the index); DIR/security and
# DIR/main name one each, for fetching a version from one archive's pool: an
# index can name a version whose files only the other archive serves, and
# apt would fetch it from the first entry that lists it.
entry() {
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$1" "$2" "$keyring"
}
rm -rf "$dir/sources.list.d" "$dir/security" "$dir/main"
mkdir -p "$dir/sources.list.d" "$dir/security" "$dir/main" "$dir/lists/partial" "$dir/cache/archives/partial"
: >"$dir/sources.list"
entry "$security_uri" "$suite-security" >"$dir/security/debian-$suite-security.sources"
entry "$main_uri" "$suite" >"$dir/main/debian-$suite.sources"
cp "$dir/security/"*.sources "$dir/main/"*.sources "$dir/sources.list.d/"
