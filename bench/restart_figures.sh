#!/usr/bin/env bash
# Restarts of the PC, simulated against the real servers: an environment assembled from Debian's servers (as the
# end-to-end tests do) whose services the boot unit starts and stops. Each round, while a client inserts rows one
# by one, the unit's stop is run as systemd runs it at shutdown, with a hard deadline (20 s for each service, then
# SIGKILL to what is left), then the unit's start as at boot. Counts the clean stops ("Shutdown complete" in
# MariaDB's log and no crash recovery at the next start) and prints the time from the unit's start to the product
# answering. With a built test_e2e it also runs the watch's end-to-end test and prints its figures (kill -9 of
# mysqld to the panel's line; planned Stop/Run/backup cycles without an alert, QV_WATCH_CYCLES of them).
#
# usage (as root, from a build with the stage: cmake --build --preset default -j2 --target qv_stage test_e2e):
#   bash bench/restart_figures.sh [RESTARTS] [CYCLES]     (defaults: 50 restarts, 100 planned cycles)
# Runs in a network namespace of its own; removes everything it made.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
restarts=${1:-50}
cycles=${2:-100}

source "$repo/bench/lib/realenv.sh"
BenchCleanup() { [ -n "${writer:-}" ] && kill "$writer" 2>/dev/null; }
aport=18080 mport=13306
QvRealEnv restart_figures.sh $aport $mport "$@"
log=$root/mysql/data/mysql_error.log
Now() { date +%s.%N; }
Answers() { curl -s -o /dev/null -m 2 "http://127.0.0.1:$aport/"; }

timeout 300 "$root/quorvelctl" start --wait-ready --timeout 120 >/dev/null 2>&1 || { echo "first start failed" >&2; exit 1; }
Sql "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT) ENGINE=InnoDB"
unit=$(ls "$state"/boot/*.service)
# The unit's lines of one kind, run as systemd would: one after another, only the unit's environment, and the
# hard deadline of each (its service's stoptimeout, 20 s) enforced from outside too.
RunUnit() {
    local kind=$1 env line
    env=$(sed -n 's/^Environment=//p' "$unit")
    sed -n "s/^$kind=-//p" "$unit" | while read -r line; do
        env -i PATH=/usr/bin:/bin timeout -s KILL 25 /bin/sh -c "export $env; $line" >/dev/null 2>&1
    done
}

clean=0 killed=0 times=()
for ((round = 1; round <= restarts; round++)); do
    ( i=0; while :; do i=$((i+1)); echo "INSERT INTO t (v) VALUES ($i); SELECT $i;"; done | "${client[@]}" -n \
        >"$root/acked.txt" 2>&1 ) </dev/null >/dev/null 2>&1 &
    writer=$!
    for _ in $(seq 1 200); do [ "$(grep -c . "$root/acked.txt" 2>/dev/null)" -ge 50 ] && break; sleep 0.05; done
    from=$(wc -c <"$log")
    RunUnit ExecStop
    # Past the deadline: whatever of MariaDB is left is killed, as the shutdown would.
    left=$(MariadbPids)
    [ -n "$left" ] && { kill -9 $left; killed=$((killed + 1)); }
    kill "$writer" 2>/dev/null; wait "$writer" 2>/dev/null; writer=
    stopped=$(tail -c +$((from + 1)) "$log" | grep -c "Shutdown complete")
    from=$(wc -c <"$log")
    t0=$(Now)
    RunUnit ExecStart
    for _ in $(seq 1 1200); do Answers && break; sleep 0.1; done
    t=$(echo "$(Now) - $t0" | bc)
    times+=("$t")
    recovered=$(tail -c +$((from + 1)) "$log" | grep -ci "crash recovery")
    if [ "$stopped" -ge 1 ] && [ "$recovered" -eq 0 ]; then clean=$((clean + 1)); fi
    printf 'restart %d: stop %s, recovery at start %s, product answering after %.2f s\n' "$round" \
        "$([ "$stopped" -ge 1 ] && echo clean || echo unclean)" "$([ "$recovered" -eq 0 ] && echo no || echo yes)" "$t"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(((${#times[@]} + 1) / 2))p")
max=$(echo "$sorted" | tail -1)
echo "restarts under writes: $restarts, clean stops: $clean, killed at the deadline: $killed"
printf 'unit start to the product answering: median %.2f s, max %.2f s\n' "$median" "$max"

if [ -x "$repo/build/default/bin/test_e2e" ]; then
    QV_WATCH_CYCLES=$cycles "$repo/build/default/bin/test_e2e" \
        --gtest_filter='MysqlDataTest.AKilledServerRaisesTheAlertAndComesBackWhenChosenPlannedCyclesStayQuiet' 2>&1 |
        grep -E "kill -9|planned cycles|OK|FAILED" | grep -v "^\[ RUN"
fi
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
