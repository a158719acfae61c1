#!/usr/bin/env bash
# Makes a minimal Debian 12 root (debootstrap --variant=minbase: no compiler,
# no -dev package) once and keeps it for later runs.
#   scripts/debian-root.sh mirror   prints the package mirror it would use
#   scripts/debian-root.sh DIR      makes DIR unless it is already complete
# The mirror is the one this machine's own apt sources name for the suite; when
# none does, or when this is no place to run debootstrap, the script says why
# and exits with status 3, so that a caller can skip what needs the root.
set -euo pipefail
suite=bookworm
cannot=3

# "URI KEYRING" of the first binary package source in /etc/apt that serves the
# suite (KEYRING may be missing); both the one-line and the deb822 format.
configured_mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f "$file" ]] || continue
        awk -v suite="$suite" '
            /^[[:space:]]*#/ { next }
            $1 == "deb" {
                i = 2; key = ""
                if ($i ~ /^\[/) {
                    for (; i <= NF; i++) {
                        if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) }
                        if ($i ~ /\]$/) { i++; break }
                    }
                }
                if ($(i + 1) == suite) { print $i, key; exit }
            }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$file" ]] || continue
        awk -v suite="$suite" '
            BEGIN { RS = ""; FS = "\n" }
            {
                types = ""; uris = ""; suites = ""; key = ""; enabled = "yes"
                for (n = 1; n <= NF; n++) {
                    line = $n
                    if (line ~ /^[[:space:]]*#/ || line !~ /^[A-Za-z-]+:/) continue
                    name = tolower(substr(line, 1, index(line, ":") - 1))
                    value = substr(line, index(line, ":") + 1)
                    gsub(/^[[:space:]]+|[[:space:]]+$/, "", value)
                    if (name == "types") types = value
                    else if (name == "uris") uris = value
                    else if (name == "suites") suites = value
                    else if (name == "signed-by") key = value
                    else if (name == "enabled") enabled = tolower(value)
                }
                if (enabled == "no" || (" " types " ") !~ / deb / || (" " suites " ") !~ (" " suite " ")) next
                split(uris, uri, " ")
                if (key !~ /^\//) key = ""
                print uri[1], key
                exit
            }' "$file"
    done
}

mirror_and_key() {
    local line
    while read -r line; do
        [[ "$line" =~ ^https?:// ]] && { echo "$line"; return 0; }
    done < <(configured_mirror)
    return 1
}

cannot_run() {
    echo "debian-root: $*" >&2
    exit "$cannot"
}

target=${1:?usage: debian-root.sh DIR | mirror}
found=$(mirror_and_key) || cannot_run "no apt source on this machine serves Debian $suite (/etc/apt/sources.list, /etc/apt/sources.list.d)"
read -r mirror keyring <<<"$found"
if [[ "$target" == "mirror" ]]; then
    echo "$mirror"
    exit 0
fi

if [[ -f "$target/.complete" ]]; then
    exit 0
fi
[[ $(id -u) -eq 0 ]] || cannot_run "debootstrap and chroot need root"
command -v debootstrap >/dev/null || cannot_run "debootstrap is not installed"
[[ $(dpkg --print-architecture) == amd64 ]] || cannot_run "this machine is not amd64"

options=(--variant=minbase)
[[ -n "$keyring" && -f "$keyring" ]] && options+=("--keyring=$keyring")
# apt inside the root reaches an https mirror only with the CA certificates.
[[ "$mirror" == https://* ]] && options+=(--include=ca-certificates)

echo "== making a minimal Debian 12 root in $target (once; a few minutes)" >&2
rm -rf "$target.partial"
mkdir -p "$target.partial"
log="$target.partial/debootstrap-output.log"
started=$(date +%s)
# debootstrap cannot work in a folder whose path holds a blank: it is given
# a plain path of its own, a link to the folder.
plain=$(mktemp -u /tmp/tavrolin-debootstrap-XXXXXX)
ln -s "$target.partial" "$plain"
if ! timeout 1200 debootstrap "${options[@]}" "$suite" "$plain" "$mirror" >"$log" 2>&1; then
    rm -f "$plain"
    tail -n 20 "$log" >&2
    echo "debian-root: debootstrap failed (whole output in $log)" >&2
    exit 1
fi
rm -f "$plain" "$log"
rm -rf "$target"
mv "$target.partial" "$target"
touch "$target/.complete"
echo "== Debian 12 root ready in $(($(date +%s) - started)) s" >&2
