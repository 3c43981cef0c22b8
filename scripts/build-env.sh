#!/usr/bin/env bash
# Assembles a complete environment folder for the Linux build: the control panel and its tools from the staged
# program folder, the runner data, Debian's Apache, MariaDB, PHP and phpMyAdmin behind small launchers that
# answer the panel's command lines, and the product stand-in.
#
# usage: scripts/build-env.sh [--stage DIR] [--apache-port N] [--mysql-port N] [--language CODE] [--rebuild]
#                             [FOLDER]
#   FOLDER           the environment folder (default /opt/quorvel_env/). The panel accepts only letters,
#                    digits, "_", "/", "\" and ":" in its folder; any other folder is refused.
#   --stage DIR      the staged program folder of a build (default build/default/stage); the runner data
#                    come from there too, or from the sources' runner/ when the stage has none
#   --apache-port N, --mysql-port N, --language CODE
#                    first user settings of a new environment (runner/config.user.json); the panel's own
#                    defaults (80, 3306, zh_cn) otherwise
#   --rebuild        assemble an existing environment again: its program files are replaced, while the
#                    database, the user settings, the demo account and the product's backups and generated
#                    scripts are kept. Without it an existing environment is left as it is.
#
# Layout of FOLDER:
#   quorvel-panel sc net ...   the panel and its tools (from the stage), ipconfig explorer start (env/tools)
#   runner/                    config.ini, languages/, res/ (the templates), vc2008_detector.bat
#   apache/bin/httpd.exe       launcher of /usr/sbin/apache2; apache/modules/ links to Debian's modules,
#   apache/conf/ apache/logs/  libphp.so to its PHP module
#   apache/bin/rotatelogs.exe  launcher of /usr/bin/rotatelogs, which both logs are piped through
#   mysql/bin/mysqld.exe       launcher of /usr/sbin/mariadbd; mysql/data/ is made on the first service run
#   mysql/bin/aria_chk.exe     launcher of /usr/bin/aria_chk (the panel's repair of a crashed table, on a copy)
#   mysql/demo-account.cnf     the product's database account (name, generated password), owner-only
#   php/php.exe                launcher of /usr/bin/php
#   phpmyadmin/                a copy of Debian's phpMyAdmin (links resolved) reading its config from here
#   quorvel/                   the product stand-in (index.php, config/my.php, backup.php, init.sh)
#
# As root, the servers run as Debian's own service accounts (Apache's children as www-data, MariaDB as mysql),
# so every folder above FOLDER must be open to them (o+x); the builder checks this.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
stage=$repo/build/default/stage
folder=/opt/quorvel_env/
apache_port='' mysql_port='' language='' rebuild=0

Fail() {
    echo "build-env: $*" >&2
    exit 1
}

while [ $# -gt 0 ]; do
    case $1 in
        --stage) stage=${2:?--stage needs a folder}; shift ;;
        --apache-port) apache_port=${2:?--apache-port needs a number}; shift ;;
        --mysql-port) mysql_port=${2:?--mysql-port needs a number}; shift ;;
        --language) language=${2:?--language needs a code}; shift ;;
        --rebuild) rebuild=1 ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) Fail "unknown option $1 (see --help)" ;;
        *) folder=$1 ;;
    esac
    shift
done

for port in "$apache_port" "$mysql_port"; do
    if [ -n "$port" ] && ! { [[ $port =~ ^[0-9]{1,5}$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ]; }; then
        Fail "not a port number: $port"
    fi
done
case $language in '' | zh_cn | zh_tw | en) ;; *) Fail "unknown language $language (zh_cn, zh_tw or en)" ;; esac

# The folder: absolute, with its trailing separator, and one that the panel's location check accepts.
case $folder in
    /*) ;;
    *) Fail "the environment folder must be an absolute path: $folder" ;;
esac
folder=${folder%/}/
if ! [[ $folder =~ ^[A-Za-z0-9_/\\:]*$ ]]; then
    bad=$(printf '%s' "$folder" | LC_ALL=C sed 's/[A-Za-z0-9_/\\:]//g' | LC_ALL=C fold -w1 | sort -u | tr -d '\n')
    Fail "refusing $folder: the control panel starts only from a folder whose path holds nothing but letters," \
         "digits, \"_\", \"/\", \"\\\" and \":\" (found: \"$bad\"). Choose another folder, e.g. /opt/quorvel_env/"
fi
root=${folder%/}
# MariaDB's socket lives below the folder; a Unix socket path has at most 107 bytes.
if [ $(( ${#root} + 22 )) -gt 107 ]; then
    Fail "refusing $folder: the path is too long for MariaDB's socket below it (at most 85 characters)"
fi

if [ -e "$root/.quorvel_env" ] && [ $rebuild -eq 0 ]; then
    echo "build-env: the environment in $folder is already assembled (--rebuild assembles it again)"
    exit 0
fi
if [ -e "$root" ] && [ ! -e "$root/.quorvel_env" ] && [ -n "$(ls -A "$root" 2>/dev/null)" ]; then
    Fail "refusing $folder: it exists and is not an environment; choose a new or empty folder"
fi

is_root=0
[ "$(id -u)" -eq 0 ] && is_root=1
if [ $is_root -eq 1 ]; then
    # The servers' accounts must reach the folder: every folder above it must let others pass (o+x).
    dir=$root
    while dir=$(dirname "$dir"); [ "$dir" != / ]; do
        if [ -e "$dir" ] && [ $(( 8#$(stat -c %a "$dir") & 1 )) -eq 0 ]; then
            Fail "refusing $folder: $dir is closed to other users (mode $(stat -c %a "$dir")), so Apache's" \
                 "and MariaDB's service accounts could not reach the environment; choose a folder below an" \
                 "open one, e.g. /opt/quorvel_env/"
        fi
    done
fi

# Debian's servers.
need_packages=0
for file in /usr/sbin/apache2 /usr/sbin/mariadbd /usr/bin/mariadb-install-db /usr/bin/php \
            /usr/share/phpmyadmin/index.php; do
    [ -e "$file" ] || need_packages=1
done
ls /usr/lib/apache2/modules/libphp*.so >/dev/null 2>&1 || need_packages=1
if [ $need_packages -eq 1 ]; then
    bash "$repo/scripts/install-deps.sh" || Fail "Debian's servers are missing and could not be installed"
fi
php_module=$(ls /usr/lib/apache2/modules/libphp*.so | sort -V | tail -n 1)

# The panel and its tools.
[ -d "$stage" ] || Fail "no staged program folder at $stage (build first: cmake --build build/default)"

umask 022
mkdir -p "$root"
chmod 0755 "$root"
created_marker=0
[ -e "$root/.quorvel_env" ] || created_marker=1

# Program files from the stage; the user's settings stay.
tar -C "$stage" --exclude='./runner/config.user.json' -cf - . | tar -C "$root" -xf -
if [ ! -d "$stage/runner" ]; then
    # A build without the window stages no runner data: take it from the sources.
    tar -C "$repo" --exclude='./runner/config.user.json' -cf - ./runner | tar -C "$root" -xf -
fi
for tool in ipconfig explorer start; do
    install -m 0755 "$repo/env/tools/$tool" "$root/$tool"
done

# The environment's config.ini names the product's backup and initialisation scripts when the staged one does
# not (keys of the [product] section).
ini=$root/runner/config.ini
[ -e "$ini" ] || printf '[product]\n' >"$ini"
SetProductSetting() { # KEY VALUE: only where the key is absent or empty
    local key=$1 value=$2
    if grep -Eq "^[[:space:]]*$key[[:space:]]*=[[:space:]]*[^[:space:]]" <(sed -n '/^\[product\]/,/^\[/p' "$ini"); then
        return
    fi
    if grep -q '^\[product\]' "$ini"; then
        sed -i "/^[[:space:]]*$key[[:space:]]*=[[:space:]]*\$/d; /^\[product\]/a $key=$value" "$ini"
    else
        printf '\n[product]\n%s=%s\n' "$key" "$value" >>"$ini"
    fi
}
SetProductSetting backfile backup.php
SetProductSetting initbat init.sh
# The scheduled backup dumps with the product's database account (config.ini [backup] account), unless set.
if ! grep -q '^\[backup\]' "$ini"; then
    printf '\n[backup]\naccount=mysql\\demo-account.cnf\n' >>"$ini"
elif ! grep -Eq '^[[:space:]]*account[[:space:]]*=' <(sed -n '/^\[backup\]/,/^\[/p' "$ini"); then
    sed -i '/^\[backup\]/a account=mysql\\demo-account.cnf' "$ini"
fi

# First user settings of a new environment.
user_json=$root/runner/config.user.json
if [ ! -e "$user_json" ] && { [ -n "$apache_port" ] || [ -n "$mysql_port" ] || [ -n "$language" ]; }; then
    members=()
    [ -n "$language" ] && members+=("\"language\" : \"$language\"")
    [ -n "$apache_port" ] && members+=("\"apache\" : { \"port\" : $apache_port }")
    [ -n "$mysql_port" ] && members+=("\"mysql\" : { \"port\" : $mysql_port }")
    members+=("\"AutoChangePort\" : false")
    (IFS=,; printf '{ %s }\r\n' "$(printf '%s, ' "${members[@]}" | sed 's/, $//')") >"$user_json"
fi

# The server launchers, each with the shared helper beside it.
mkdir -p "$root/apache/bin" "$root/apache/conf" "$root/apache/logs" "$root/apache/modules" \
         "$root/mysql/bin" "$root/php" "$root/tmp"
for pair in apache/bin/httpd.exe apache/bin/rotatelogs.exe mysql/bin/mysqld.exe mysql/bin/aria_chk.exe \
            mysql/bin/mysql.exe mysql/bin/mysqldump.exe php/php.exe; do
    dir=$root/$(dirname "$pair")
    install -m 0755 "$repo/env/launchers/$(basename "$pair")" "$root/$pair"
    install -m 0644 "$repo/env/launchers/common.sh" "$dir/qvlauncher.sh"
done

# Apache's modules, named as the template loads them.
find "$root/apache/modules" -maxdepth 1 -type l -delete
for module in /usr/lib/apache2/modules/*.so; do
    ln -s "$module" "$root/apache/modules/$(basename "$module")"
done
ln -sfn "$php_module" "$root/apache/modules/libphp.so"

# phpMyAdmin: a real copy, so that it reads its configuration, cache and temporary folder from here.
rm -rf "$root/phpmyadmin.new"
cp -rL /usr/share/phpmyadmin "$root/phpmyadmin.new"
cat >"$root/phpmyadmin.new/libraries/vendor_config.php" <<'EOF'
<?php
/* Paths of the environment's copy of phpMyAdmin: everything below its own folder. */
declare(strict_types=1);
if (! defined('PHPMYADMIN')) {
    exit;
}
return [
    'autoloadFile' => ROOT_PATH . 'autoload.php',
    'tempDir' => ROOT_PATH . 'tmp' . DIRECTORY_SEPARATOR,
    'changeLogFile' => '/usr/share/doc/phpmyadmin/changelog.gz',
    'licenseFile' => '/usr/share/doc/phpmyadmin/copyright',
    'sqlDir' => ROOT_PATH . 'sql' . DIRECTORY_SEPARATOR,
    'configFile' => ROOT_PATH . 'config.inc.php',
    'customHeaderFile' => ROOT_PATH . 'config.header.inc.php',
    'customFooterFile' => ROOT_PATH . 'config.footer.inc.php',
    'versionCheckDefault' => false,
    'localePath' => ROOT_PATH . 'locale' . DIRECTORY_SEPARATOR,
    'cacheDir' => ROOT_PATH . 'tmp' . DIRECTORY_SEPARATOR,
    'versionSuffix' => '',
];
EOF
cp /usr/share/doc/phpmyadmin/README "$root/phpmyadmin.new/README" 2>/dev/null ||
    printf 'phpMyAdmin\n\nVersion %s\n' "$(dpkg-query -W -f='${Version}' phpmyadmin | sed 's/^[0-9]*://; s/[+-].*//')" \
        >"$root/phpmyadmin.new/README"
mkdir -p "$root/phpmyadmin.new/tmp"
for keep in config.inc.php config.secret.inc.php; do
    [ -e "$root/phpmyadmin/$keep" ] && cp -p "$root/phpmyadmin/$keep" "$root/phpmyadmin.new/$keep"
done
rm -rf "$root/phpmyadmin"
mv "$root/phpmyadmin.new" "$root/phpmyadmin"

# Secrets of this environment, generated once: phpMyAdmin's cookie key and the demo database account.
RandomText() { LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c "$1"; }
web_group=''
[ $is_root -eq 1 ] && web_group=www-data
secret=$root/phpmyadmin/config.secret.inc.php
if [ ! -s "$secret" ]; then
    (umask 077; printf "<?php\n/* Cookie encryption key of this environment's phpMyAdmin. */\n\$cfg['blowfish_secret'] = '%s';\n" \
        "$(RandomText 32)" >"$secret")
fi
account=$root/mysql/demo-account.cnf
if [ ! -s "$account" ]; then
    (umask 077; cat >"$account" <<EOF
; The product's database account, generated for this environment by scripts/build-env.sh. The account exists
; only for connections from 127.0.0.1. Read by MariaDB's launcher when it creates the data folder, by the
; product (config/my.php) and by its backup (as the dump tool's option file).
[client]
user=quorvel
password=$(RandomText 24)

[quorvel_demo]
database=quorvel
EOF
    )
fi
for file in "$secret" "$account"; do
    if [ -n "$web_group" ]; then
        chown "root:$web_group" "$file"
        chmod 0640 "$file"
    else
        chmod 0600 "$file"
    fi
done

# The product stand-in: its code is replaced, its backups and generated scripts stay.
product=$root/quorvel
mkdir -p "$product/bin" "$product/backup" "$product/config"
for file in index.php backup.php jobs.php init.sh config/my.php; do
    mode=0644
    [ "$file" = init.sh ] && mode=0755
    install -m "$mode" "$repo/env/quorvel/$file" "$product/$file"
done

date -u +'%Y-%m-%dT%H:%M:%SZ' >"$root/.quorvel_env"
if [ $created_marker -eq 1 ]; then
    echo "build-env: environment assembled in $folder"
else
    echo "build-env: environment assembled again in $folder (database, settings and backups kept)"
fi
