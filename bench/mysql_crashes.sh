#!/usr/bin/env bash
# MySQL after crashes, many times, against the real server: an environment assembled from Debian's servers (as
# the end-to-end tests do), driven through quorvelctl (the panel's form; --yes answers its questions, as a user
# clicking Yes would). Each round is one of:
#   kill      MariaDB killed outright (SIGKILL) while a client inserts rows one by one; then a start
#   marked    a clean stop (the panel takes a snapshot), the privilege table mysql.global_priv marked as crashed
#             and its last repair failed; then a start (the panel repairs the table with aria_chk on a copy)
#   log       a clean stop, the redo log's checkpoints zeroed; then a start (the panel restores the snapshot)
#   oldlog    a clean stop, the redo log replaced by one of an earlier stop, so the data is newer than the log;
#             then a start (the panel restores the snapshot)
# and counts the rounds after which MySQL runs and answers without a manual step, and the rows lost: for a kill,
# rows the client saw acknowledged but not there afterwards; for the others, rows of the last clean stop (the
# snapshot's) not there afterwards.
#
# usage (as root, from a build with the stage: cmake --build --preset default -j2 --target qv_stage):
#   bash bench/mysql_crashes.sh [ROUNDS] [SECONDS]     (defaults: 50 rounds, at most 1800 s)
# Runs in a network namespace of its own; removes everything it made. Prints one line per round and the counts.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-50}
bound=${2:-1800}

source "$repo/bench/lib/realenv.sh"
port=13306
QvRealEnv mysql_crashes.sh 18080 $port "$@"
ctl=$root/quorvelctl
data=$root/mysql/data
Rows() { Sql "SELECT COUNT(*) FROM t"; }
Start() { timeout 300 "$ctl" start --yes >"$root/ctl.log" 2>&1; }
Stop() { timeout 300 "$ctl" stop >"$root/ctl.log" 2>&1; }
ServiceStopped() { "$root/sc" query mysqlqv | grep -q STOPPED; }
Wait() { # Wait SECONDS COMMAND...: until COMMAND succeeds, polling every 50 ms
    local until=$((SECONDS + $1)); shift
    until "$@"; do [ $SECONDS -ge $until ] && return 1; sleep 0.05; done
}
MariadbPid() { MariadbPids | head -n 1; }
AckedAtLeast() { local n; n=$(grep -c '^[0-9]' "$root/acked.txt" 2>/dev/null); [ "${n:-0}" -ge "$1" ]; }
ClientEnded() { ! kill -0 "$writer" 2>/dev/null; }

Start || { cat "$root/ctl.log"; exit 1; }
Sql "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT) ENGINE=InnoDB; INSERT INTO t (v) VALUES (0)"
Stop && cp "$data/ib_logfile0" "$root/old_ib_logfile0" && Start || { cat "$root/ctl.log"; exit 1; }
# More rows than the old log knows of.
for i in $(seq 1 200); do echo "INSERT INTO t (v) VALUES ($i);"; done | timeout 60 "${client[@]}"

declare -A back=() tried=() lost=()
started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
    [ $((SECONDS - started)) -ge "$bound" ] && { echo "time bound of $bound s reached"; break; }
    case $((round % 10)) in
        3) kind=marked ;;
        6) kind=log ;;
        9) kind=oldlog ;;
        *) kind=kill ;;
    esac
    tried[$kind]=$((${tried[$kind]:-0} + 1))
    t0=$SECONDS
    if [ "$kind" = kill ]; then
        rows0=$(Rows)
        rm -f "$root/acked.txt"
        ( i=0; while [ $i -lt 1000000 ]; do i=$((i + 1)); echo "INSERT INTO t (v) VALUES ($i); SELECT $i;"; done |
              "${client[@]}" -n >"$root/acked.txt" 2>&1 ) </dev/null &
        writer=$!
        Wait 30 AckedAtLeast 100
        pid=$(MariadbPid)
        [ -n "$pid" ] && kill -KILL "$pid"
        Wait 60 ServiceStopped
        Wait 30 ClientEnded || kill "$writer" 2>/dev/null
        wait "$writer" 2>/dev/null
        # Every row the client saw acknowledged must be there.
        expected=$((${rows0:-0} + $(grep '^[0-9]' "$root/acked.txt" | tail -n 1)))
    else
        # Every row of the last clean stop (the snapshot's) must be there.
        expected=$(Rows)
        Stop
        case $kind in
            marked)
                byte=$(od -An -tu1 -j27 -N1 "$data/mysql/global_priv.MAI" | tr -d ' ')
                printf "\\$(printf '%03o' $((byte | 6)))" |
                    dd of="$data/mysql/global_priv.MAI" bs=1 seek=27 conv=notrunc 2>/dev/null ;;
            log) dd if=/dev/zero of="$data/ib_logfile0" bs=4096 seek=1 count=2 conv=notrunc 2>/dev/null ;;
            oldlog) cp "$root/old_ib_logfile0" "$data/ib_logfile0" ;;
        esac
    fi
    if Start && rows=$(Rows) && [ -n "$rows" ]; then
        back[$kind]=$((${back[$kind]:-0} + 1))
        missing=$((expected - rows))
        [ $missing -lt 0 ] && missing=0
        lost[$kind]=$((${lost[$kind]:-0} + missing))
        outcome="back, $rows rows (expected at least $expected)"
    else
        outcome="NOT BACK: $(tail -n 5 "$root/ctl.log" | tr '\n' ' ')"
        # The next round starts from a running server again, by hand (counted as not back).
        Start
    fi
    printf 'round %2d %-6s %3d s  %s\n' "$round" "$kind" $((SECONDS - t0)) "$outcome"
done

echo "---"
for kind in kill marked log oldlog; do
    printf '%-6s brought back without a manual step: %d of %d; rows lost: %d\n' "$kind" "${back[$kind]:-0}" \
        "${tried[$kind]:-0}" "${lost[$kind]:-0}"
done
echo "snapshots: $(ls "$data.snapshots" | tr '\n' ' ')  set aside: $(cd "$root/mysql" && ls -d data.damaged-* 2>/dev/null | wc -l)"
echo "size of a snapshot: $(du -sm "$data.snapshots/$(ls "$data.snapshots" | tail -n 1)" | cut -f1) MB"
