#!/bin/sh
# The product's initialisation, run by the control panel as:
#   <product folder>\init.sh <PHP interpreter> http://<address>:<port>/<product id>/
# Writes the product's start scripts into bin/ for this machine: each runs one of the product's jobs with the
# environment's PHP against the product's address. Ends with status 0 when the scripts were written.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: init.sh PHP_INTERPRETER PRODUCT_ADDRESS" >&2
    exit 1
fi
php=$(printf '%s' "$1" | tr '\\' '/')
url=$2
# The address is written into scripts: accept only the form the panel builds.
if ! printf '%s' "$url" | grep -Eqx 'http://[0-9]{1,3}(\.[0-9]{1,3}){3}:[0-9]{1,5}/[A-Za-z0-9_]+/'; then
    echo "init.sh: not a product address: $url" >&2
    exit 1
fi
case $php in
    /*) ;;
    *) echo "init.sh: not an absolute interpreter path: $php" >&2; exit 1 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
bin=$here/bin
mkdir -p "$bin"

# Quote for the shell: single quotes, an embedded single quote closed and reopened.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

write_script() { # NAME JOB
    tmp=$bin/.$1.tmp
    {
        echo '#!/bin/sh'
        echo "# Written by init.sh for this machine: runs the product's $2 job."
        echo "exec $(quote "$php") $(quote "$here/jobs.php") $(quote "$2") $(quote "$url")"
    } >"$tmp"
    chmod 0755 "$tmp"
    mv -f "$tmp" "$bin/$1"
}
write_script start_cron.sh cron
write_script sync_mail.sh mail
echo "Scripts written to $bin for $url"
