#!/usr/bin/env bash
# Installs the Debian packages that building and testing tavrolin need.
# As root it installs what is missing; otherwise it names the apt-get line.
#   scripts/setup-deps.sh          what the tool needs to build and run
#   scripts/setup-deps.sh --tests  also what the tests need
#   scripts/setup-deps.sh --demo   also what the demo needs
#   scripts/setup-deps.sh --release   also what the release command needs (scripts/release.sh)
#   scripts/setup-deps.sh --windows   also what the Windows builds and their tests under Wine need:
#                                     mingw-w64 for 64 and 32 bits, Wine with its 32-bit part
#                                     (Debian's multiarch: the i386 architecture is added)
#   scripts/setup-deps.sh --only PACKAGE...   just these packages (other scripts' needs)
set -euo pipefail

packages=(g++ cmake make pkg-config ca-certificates libcurl4-openssl-dev zlib1g-dev libidn2-dev)
# The lean build: curl's Debian source package and the OpenSSL, nghttp2 and
# zlib -dev packages that scripts/deps/versions pins, fetched from Debian's
# archives (verified with its keyring, which Ubuntu lacks by default) and
# unpacked privately: the installed -dev packages do not go into it.
packages+=(dpkg-dev xz-utils debian-archive-keyring)
if [[ "${1:-}" == "--only" ]]; then
    shift
    packages=("$@")
fi
if [[ "${1:-}" == "--tests" ]]; then
    # git and unzip: the set-up and release tests (a tree unpacked from an
    # archive has no git of its own); binutils: readelf.
    packages+=(libgtest-dev libbenchmark-dev openssl util-linux iproute2 valgrind clang libclang-rt-14-dev
               devscripts git unzip binutils python3)
fi
if [[ "${1:-}" == "--windows" ]]; then
    packages+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
               gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
               perl openssl wine wine64)
    # 32-bit Wine only where the kernel runs 32-bit programs: installed
    # elsewhere, its loader would be the one Wine starts, and no Windows
    # program would run at all.
    if "$(dirname "${BASH_SOURCE[0]}")/can-run-i386.sh"; then
        packages+=(wine32:i386)
    else
        echo "Ядро этой машины не запускает 32-битные программы: 32-битный Wine не ставлю," \
             "32-битный tavrolin.exe проверяется без Wine." >&2
    fi
fi
if [[ "${1:-}" == "--release" ]]; then
    # dpkg-shlibdeps for the .deb's dependencies, Python for the zip, lintian for the release test.
    packages+=(dpkg-dev file python3 gzip lintian)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done
# Real servers for the whole-program tests, which start their own instances.
# Their packages would start a system service on installation; none may run.
servers=()
if [[ "${1:-}" == "--tests" ]]; then
    [[ -x /usr/sbin/nginx ]] || servers+=(nginx-light)
    [[ -x /usr/sbin/squid ]] || servers+=(squid)
    [[ -x /usr/bin/tinyproxy ]] || servers+=(tinyproxy)
    missing+=("${servers[@]}")
fi
# The whole-program tests need Node.js; any installed node will do.
if [[ "${1:-}" == "--tests" || "${1:-}" == "--demo" ]] && ! command -v node >/dev/null 2>&1; then
    missing+=(nodejs)
fi

if ((${#missing[@]} == 0)); then
    exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
    others=()
    for package in "${missing[@]}"; do
        [[ " ${servers[*]} " == *" $package "* ]] || others+=("$package")
    done
    echo "Не хватает пакетов. Установите их так:" >&2
    if [[ " ${missing[*]} " == *" wine32:i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    fi
    if ((${#others[@]} > 0)); then
        echo "  sudo apt-get install -y --no-install-recommends ${others[*]}" >&2
    fi
    if ((${#servers[@]} > 0)); then
        # The same guard as the root path below: nothing started, nothing left enabled.
        echo "Серверы для тестов (${servers[*]}) тесты запускают сами; ставьте их так, чтобы" >&2
        echo "система их не запускала (policy-rc.d с кодом 101 запрещает запуск служб при установке):" >&2
        if [[ -e /usr/sbin/policy-rc.d ]]; then
            echo "  sudo apt-get install -y --no-install-recommends ${servers[*]}" >&2
        else
            echo "  printf '#!/bin/sh\\nexit 101\\n' | sudo tee /usr/sbin/policy-rc.d >/dev/null && sudo chmod 755 /usr/sbin/policy-rc.d" >&2
            echo "  sudo apt-get install -y --no-install-recommends ${servers[*]}; sudo rm -f /usr/sbin/policy-rc.d" >&2
        fi
        services=("${servers[@]%-light}")
        if [[ -d /run/systemd/system ]]; then
            echo "  sudo systemctl disable --now ${services[*]}" >&2
        else
            for service in "${services[@]}"; do
                echo "  sudo /etc/init.d/$service stop; sudo update-rc.d $service disable" >&2
            done
        fi
    fi
    exit 1
fi
# Runs started at once (two ./tavrolin.sh on a fresh machine) install one
# after the other, not against each other's apt lock.
exec 8>/run/lock/tavrolin-setup-deps.lock
flock 8
echo "Устанавливаю: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from the i386 architecture, which apt must know first.
if [[ " ${missing[*]} " == *" wine32:i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update -qq
if ((${#servers[@]} == 0)); then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    exit 0
fi

# Services stay down during this installation only: invoke-rc.d and
# deb-systemd-invoke ask policy-rc.d, and 101 means "do not start".
policy=/usr/sbin/policy-rc.d
own_policy=0
if [[ ! -e "$policy" ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    own_policy=1
    trap 'rm -f "$policy"' EXIT
fi
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
if ((own_policy)); then
    rm -f "$policy"
    trap - EXIT
fi
# Should an init system have started one anyway: stop it, and keep it from
# starting at boot.
for package in "${servers[@]}"; do
    service=${package%-light}
    if [[ -d /run/systemd/system ]]; then
        systemctl disable --now "$service" >/dev/null 2>&1 || true
    elif [[ -x "/etc/init.d/$service" ]]; then
        "/etc/init.d/$service" stop >/dev/null 2>&1 || true
    fi
done
declare -A default_port=([nginx-light]=80 [squid]=3128 [tinyproxy]=8888)
for package in "${servers[@]}"; do
    port=${default_port[$package]}
    if ss -Hltn "sport = :$port" | grep -q .; then
        echo "После установки на порту $port кто-то слушает; системный сервер должен быть остановлен:" >&2
        ss -Hltnp "sport = :$port" >&2
        exit 1
    fi
done
