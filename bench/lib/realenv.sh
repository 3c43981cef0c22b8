# The environment the benchmarks against the real servers share: sourced by bench/restart_figures.sh and
# bench/mysql_crashes.sh. Assembled from Debian's servers as the end-to-end tests do, in a network namespace of
# its own (the servers' ports meet nothing else of the machine), with the service tools' state and the boot unit
# in a scratch folder; everything it made is removed at exit.
#
#   QvRealEnv NAME APACHE_PORT MYSQL_PORT "$@"
# checks root, re-runs the calling script in a new network namespace, assembles the environment and sets:
#   repo   the source folder          root   the environment's folder      state  the service tools' state
#   client the MariaDB client of the product's account, as an array;  Sql QUERY runs one query through it.
# The calling script may set BenchCleanup (a function) to end what it started before the services stop.
QvRealEnv() {
    local name=$1 aport=$2 mport=$3
    shift 3
    if [ "$(id -u)" -ne 0 ]; then
        echo "$name: run as root (the servers run as Debian's service accounts)" >&2
        exit 2
    fi
    if [ -z "${QV_BENCH_NETNS:-}" ]; then
        exec env QV_BENCH_NETNS=1 unshare -n bash "$0" "$@"
    fi
    ip link set lo up

    root=$(mktemp -d /tmp/qvbenchXXXXXX)
    state=$(mktemp -d /tmp/qvbenchstateXXXXXX)
    chmod 0755 "$root"
    export QV_SERVICE_STATE=$state
    export QV_SYSTEMD_UNIT_DIR=$state/boot # the boot unit of automatic services, not in /etc
    export PATH=$root:$PATH
    trap QvRealEnvCleanup EXIT

    bash "$repo/scripts/build-env.sh" --stage "$repo/build/default/stage" --language en --apache-port "$aport" \
        --mysql-port "$mport" "$root/" >/dev/null || { echo "$name: build-env.sh failed" >&2; exit 1; }
    client=(mariadb --defaults-file="$root/mysql/demo-account.cnf" -h 127.0.0.1 -P "$mport" -N -B quorvel)
}

QvRealEnvCleanup() {
    declare -F BenchCleanup >/dev/null && BenchCleanup
    "$root/net" stop apacheqv >/dev/null 2>&1
    "$root/net" stop mysqlqv >/dev/null 2>&1
    "$root/sc" delete apacheqv >/dev/null 2>&1
    "$root/sc" delete mysqlqv >/dev/null 2>&1
    rm -rf "$root" "$state"
}

Sql() { timeout 30 "${client[@]}" -e "$1" 2>/dev/null; }

# The pids of MariaDB servers of this environment (its my.ini on their command line).
MariadbPids() {
    local pid
    for pid in $(pgrep -x mariadbd); do
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "$root/mysql/my.ini" && echo "$pid"
    done
}
