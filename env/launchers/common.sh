# Shared helpers of the environment's server launchers (httpd.exe, mysqld.exe, php.exe), placed beside each
# launcher as qvlauncher.sh by scripts/build-env.sh. Sourced, not run.
# The panel names paths the Windows way ("/opt/quorvel_env/mysql\my.ini"); every path that reaches a launcher
# is mapped to the file system's form first.

# NativePath TEXT: TEXT with every "\" turned into "/".
NativePath() { printf '%s' "${1//\\//}"; }

# The launcher's own absolute path, as it was started (the panel starts it by the path it registers and checks).
SelfPath() {
    local self
    self=$(NativePath "$1")
    case $self in
        /*) printf '%s' "$self" ;;
        *) printf '%s/%s' "$PWD" "${self#./}" ;;
    esac
}

# The service tool beside the panel (the program folder), else the one on the search path.
ScTool() {
    if [ -x "$QV_ROOT/sc" ]; then printf '%s' "$QV_ROOT/sc"; else printf 'sc'; fi
}

# PortTaken PORT: true when something accepts TCP connections on 127.0.0.1:PORT.
PortTaken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# ServerGreets PORT: true when the server on 127.0.0.1:PORT sends its first bytes within a second of a
# connection (MySQL's handshake). MariaDB listens before it has loaded its privilege tables and only greets a
# connection once it serves them: a start that then fails on damaged tables is not taken for a running server.
# The look signs in with the readiness account qv_probe and quits (MariaDB's own client), as a connection dropped
# after the greeting leaves "Aborted connection ... unauthenticated" in the server's error log; the client's ping
# counts the server as up even when it refuses the account (a data folder made before the account was).
ServerGreets() {
    if command -v mariadb-admin >/dev/null 2>&1; then
        mariadb-admin --no-defaults --protocol=tcp --host=127.0.0.1 --port="$1" --user=qv_probe \
            --connect-timeout=1 ping >/dev/null 2>&1
        return
    fi
    (exec 3<>"/dev/tcp/127.0.0.1/$1" && IFS= read -r -t 1 -N 1 _ <&3) 2>/dev/null
}

# StartReadinessWatch PORT [greeting]: once the server that this process is about to become accepts connections
# on 127.0.0.1:PORT (with "greeting": once it greets one, see ServerGreets), writes one line to the descriptor
# named by QV_READY_FD (the service supervisor's readiness notification). The watcher is detached (double
# fork), so it is never a child of the server; it gives up when the server is gone or after two minutes. Does
# nothing when QV_READY_FD is not set.
StartReadinessWatch() {
    local port=$1 check=PortTaken fd=${QV_READY_FD:-} server=$$
    [ "${2:-}" = greeting ] && check=ServerGreets
    case $fd in '' | *[!0-9]*) return 0 ;; esac
    (
        (
            exec </dev/null >/dev/null 2>&1
            for ((i = 0; i < 1200; i++)); do
                kill -0 "$server" 2>/dev/null || exit 0
                if "$check" "$port"; then
                    kill -0 "$server" 2>/dev/null && echo ready >&"$fd"
                    exit 0
                fi
                sleep 0.1
            done
        ) &
    )
}

# ExecServer PROGRAM ARGS...: replaces this process by the server, without the supervisor's notification
# descriptor (only the watcher writes to it).
ExecServer() {
    case ${QV_READY_FD:-} in
        '' | *[!0-9]*) exec "$@" ;;
        *) eval 'exec "$@" '"$QV_READY_FD"'>&-' ;;
    esac
}

# RunUserFor USER: the account a server started by root runs as (USER); empty when not root (the server runs
# as the calling user).
RunUserFor() {
    if [ "$(id -u)" -eq 0 ]; then printf '%s' "$1"; fi
}
