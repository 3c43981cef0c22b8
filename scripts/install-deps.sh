#!/usr/bin/env bash
# Installs, as root and quietly, every Debian package that building, testing and running the panel need.
# Idempotent: packages already present are left alone, and apt's lists are refreshed only when something is missing.
# The distribution's own Apache and MariaDB services are kept from starting: the panel runs its own instances.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
    qt6-base-dev fonts-noto-cjk xvfb xauth
    apache2 apache2-utils libapache2-mod-php php-cli php-mysql mariadb-server mariadb-client phpmyadmin
    curl procps iproute2 xdg-utils locales libglib2.0-bin
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686
    binutils-mingw-w64-x86-64 googletest wine64 zip
    clang libclang-rt-14-dev
    faketime systemd
)

# A locale that writes a decimal comma, for the tests that check the files keep their form under one.
test_locale=de_DE.UTF-8
HaveTestLocale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; }
GenerateTestLocale() {
    HaveTestLocale && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: the locale $test_locale is missing and generating it needs root" >&2
        return 1
    fi
    if ! grep -q "^$test_locale UTF-8" /etc/locale.gen 2>/dev/null; then
        echo "$test_locale UTF-8" >>/etc/locale.gen
    fi
    locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    GenerateTestLocale
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi

# Keep package scripts from starting services (Apache on 80, MariaDB on 3306) during the install.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    created_policy=1
fi
trap '[ "$created_policy" = 1 ] && rm -f "$policy"' EXIT

export DEBIAN_FRONTEND=noninteractive
# phpMyAdmin: no web server to configure and no database set-up through dbconfig.
echo 'phpmyadmin phpmyadmin/dbconfig-install boolean false' | debconf-set-selections
echo 'phpmyadmin phpmyadmin/reconfigure-webserver multiselect' | debconf-set-selections

apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
GenerateTestLocale
