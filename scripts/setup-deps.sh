#!/usr/bin/env bash
# Installs the Debian packages that building and testing tavrolin need.
# As root it installs what is missing; otherwise it names the apt-get line.
#   scripts/setup-deps.sh          what the tool needs to build and run
#   scripts/setup-deps.sh --tests  also what the tests need
#   scripts/setup-deps.sh --demo   also what the demo needs
#   scripts/setup-deps.sh --only PACKAGE...   just these packages (other scripts' needs)
set -euo pipefail

packages=(g++ cmake make pkg-config ca-certificates libcurl4-openssl-dev zlib1g-dev libidn2-dev)
# The lean build: curl's Debian source package, built against the static
# archives of these -dev packages.
packages+=(libssl-dev libnghttp2-dev dpkg-dev xz-utils)
if [[ "${1:-}" == "--only" ]]; then
    shift
    packages=("$@")
fi
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(libgtest-dev libbenchmark-dev openssl util-linux iproute2 valgrind clang libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done
# The whole-program tests need Node.js; any installed node will do.
if [[ "${1:-}" == "--tests" || "${1:-}" == "--demo" ]] && ! command -v node >/dev/null 2>&1; then
    missing+=(nodejs)
fi

if ((${#missing[@]} == 0)); then
    exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "Не хватает пакетов. Установите их так:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "Устанавливаю: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
