#!/usr/bin/env bash
# Figures of the scheduled backup, measured with the real servers in an environment of its own:
#   backup and verify time per GB on a generated set (many small tables and a few large ones),
#   the injected failures (wrong password, dump killed midway) giving no verified backup,
#   a restore giving row counts and checksums equal to the source's,
#   a snapshot after a Stop when one table changed against the first one (a full copy),
#   and, with --days N, N days of the schedule under faketime keeping exactly the retention set.
# Writes its results to stdout as Markdown (date, machine and load included).
#
# usage: bench/backup_figures.sh [--mb SIZE] [--days N] [--stage DIR]
#   --mb SIZE   size of the generated data set in MB (default 1024; 0 skips every figure but the schedule's)
#   --days N    days of schedule to run under faketime (default 0: skipped; 400 for the full figure)
# The days run on a set of three small tables whatever SIZE is: each faked day is a whole backup and verify, and
# the schedule's retention, not the size, is what they measure. `--mb 0 --days 400` takes about 400 short runs.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
mb=1024 days=0 stage=$repo/build/default/stage
while [ $# -gt 0 ]; do
    case $1 in
        --mb) mb=$2; shift ;;
        --days) days=$2; shift ;;
        --stage) stage=$2; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

root=$(mktemp -d /tmp/qvbkbenchXXXXXX)
chmod 0755 "$root"
port_base=$(( 30000 + RANDOM % 20000 ))
FreePort() { local p=$1; while (echo >/dev/tcp/127.0.0.1/$p) 2>/dev/null; do p=$((p + 1)); done; echo $p; }
apache_port=$(FreePort $port_base)
mysql_port=$(FreePort $((apache_port + 1)))
export QV_SERVICE_STATE=$root/state
export QV_SYSTEMD_UNIT_DIR=$QV_SERVICE_STATE/boot # the boot unit of automatic services, not in /etc
mkdir -p "$QV_SERVICE_STATE"
Cleanup() {
    "$root/env/quorvelctl" stop >/dev/null 2>&1 || true
    rm -rf "$root"
}
trap Cleanup EXIT
bash "$repo/scripts/build-env.sh" --stage "$stage" --apache-port "$apache_port" --mysql-port "$mysql_port" \
    --language en "$root/env/" >/dev/null
env=$root/env
export PATH=$env:$PATH
mkdir -p "$env/backups"
"$env/quorvelctl" start --wait-ready --timeout 180 >/dev/null
Sql() {
    "$env/mysql/bin/mysql.exe" --defaults-extra-file="$env/mysql/demo-account.cnf" --protocol=TCP \
        --host=127.0.0.1 --port="$mysql_port" --batch --skip-column-names quorvel -e "$1"
}
Now() { date +%s.%N; }
Elapsed() { echo "$2 - $1" | bc; }

if [ "$mb" -gt 0 ]; then
# The data set: 50 small tables of 1000 rows, and large tables of ~100 MB (rows of 1 KB) up to SIZE.
t0=$(Now)
for i in $(seq 1 50); do
    Sql "CREATE TABLE small_$i (id INT PRIMARY KEY, v VARCHAR(64)) ENGINE=InnoDB;
         INSERT INTO small_$i SELECT seq, MD5(seq) FROM seq_1_to_1000;"
done
large=$(( (mb + 99) / 100 ))
per_table_rows=$(( mb * 1024 / large ))
for i in $(seq 1 "$large"); do
    Sql "CREATE TABLE large_$i (id INT PRIMARY KEY, body VARCHAR(1000)) ENGINE=InnoDB;
         INSERT INTO large_$i SELECT seq, REPEAT(MD5(seq), 31) FROM seq_1_to_$per_table_rows;"
done
generated=$(Elapsed "$t0" "$(Now)")
datamb=$(du -sm "$env/mysql/data/quorvel" | cut -f1)

t0=$(Now)
"$env/quorvelctl" backup --scheduled --json >"$root/run.json" || true
total=$(Elapsed "$t0" "$(Now)")
manifest=$(ls "$env"/backups/*.json | head -n 1)
state=$(php -r '$m = json_decode(file_get_contents($argv[1]), true); echo $m["state"], " ", $m["bytes"], " ", $m["dumpSeconds"], " ", $m["verifySeconds"];' "$manifest")
read -r vstate vbytes vdump vverify <<<"$state"
dumpmb=$(( vbytes / 1024 / 1024 ))

# Injected failures: each must leave no verified backup behind.
verified_before=$(grep -l '"state": "verified"' "$env"/backups/*.json | wc -l)
cp "$env/mysql/demo-account.cnf" "$root/account.keep"
sed -i 's/^password=.*/password=notTheRightOne123/' "$env/mysql/demo-account.cnf"
"$env/quorvelctl" backup --scheduled >/dev/null 2>&1 || true
cp "$root/account.keep" "$env/mysql/demo-account.cnf"
cp "$env/mysql/bin/mysqldump.exe" "$root/dump.keep"
printf '#!/bin/sh\n"%s" "$@" &\nsleep 0.3\nkill -9 $!\nkill -9 $$\n' "$root/dump.keep" >"$env/mysql/bin/mysqldump.exe"
"$env/quorvelctl" backup --scheduled >/dev/null 2>&1 || true
cp "$root/dump.keep" "$env/mysql/bin/mysqldump.exe"
verified_after=$(grep -l '"state": "verified"' "$env"/backups/*.json | wc -l)
failures=$(grep -h '"failure"' "$env"/backups/*.json | grep -v none | sed 's/.*: "\(.*\)".*/\1/' | sort | tr '\n' ' ')

# Restore: counts and checksums equal to the source's at the backup.
before=$(Sql "CHECKSUM TABLE large_1, small_1 EXTENDED; SELECT COUNT(*) FROM large_1;")
Sql "DELETE FROM large_1 WHERE id <= 10; DROP TABLE small_2;"
name=$(basename "$manifest" .json)
t0=$(Now)
"$env/quorvelctl" restore "$name" --yes >/dev/null 2>&1
restoret=$(Elapsed "$t0" "$(Now)")
after=$(Sql "CHECKSUM TABLE large_1, small_1 EXTENDED; SELECT COUNT(*) FROM large_1;")
restored=no
[ "$before" = "$after" ] && [ "$(Sql "SELECT COUNT(*) FROM small_2")" = 1000 ] && restored=yes

cat <<EOF2
## Scheduled backup ($(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))

Command: \`bench/backup_figures.sh --mb $mb --days $days\`

| Figure | Value |
|---|---|
| data set | $((50 + large)) tables, $datamb MB in the data folder (generated in ${generated%.*} s) |
| dump size | $dumpmb MB |
| run state | $vstate |
| dump | $vdump s |
| verify (scratch server, load, check, count, checksum) | $vverify s |
| whole run (product backup, statistics, dump, verify) | $total s |
| backup + verify per GB of data | $(echo "scale=1; $total * 1024 / $datamb" | bc) s |
| verified before / after the injected failures (wrong password, dump killed midway) | $verified_before / $verified_after |
| failure codes recorded | $failures |
| restore (stop, set aside, start, load, compare) | $restoret s; counts and checksums equal: $restored |
EOF2

# Snapshots after a Stop: the first one a full copy (no snapshot before it), then one after a change to one large
# table, which copies what changed (that table's file, InnoDB's logs and system files) and links the rest.
SnapshotSeconds() { grep -o 'Snapshot of MySQL.s data taken: .* MB in [0-9.]* s' | sed 's/.* in \([0-9.]*\) s/\1/'; }
rm -rf "$env/mysql/data.snapshots"
full=$("$env/quorvelctl" stop --lang en 2>&1 | SnapshotSeconds)
"$env/quorvelctl" start --wait-ready --timeout 180 >/dev/null
Sql "UPDATE large_2 SET body = REVERSE(body) WHERE id <= 1000;"
incremental=$("$env/quorvelctl" stop --lang en 2>&1 | SnapshotSeconds)
newest=$(ls -d "$env"/mysql/data.snapshots/2* | sort | tail -n 1)
copiedmb=$(( $(find "$newest" -type f -links 1 -printf '%s\n' | awk '{s += $1} END {print s + 0}') / 1024 / 1024 ))
snapmb=$(du -sm --apparent-size "$newest" | cut -f1)
"$env/quorvelctl" start --wait-ready --timeout 180 >/dev/null
cat <<EOF2
| snapshot after a Stop, full copy (the first) | $full s ($snapmb MB) |
| snapshot after changing one table (1000 rows of large_2) | $incremental s; $copiedmb MB copied, the rest linked; $(echo "scale=3; $incremental / $full" | bc) of the full copy |
EOF2
fi

if [ "$days" -gt 0 ]; then
    # The schedule under a faked clock: one run a day at 02:30 for N days, then the verified runs kept must be
    # exactly the retention set, computed here from the dates alone.
    for t in $(Sql "SHOW TABLES"); do Sql "DROP TABLE $t"; done
    for i in 1 2 3; do
        Sql "CREATE TABLE day_$i (id INT PRIMARY KEY, v VARCHAR(64)) ENGINE=InnoDB;
             INSERT INTO day_$i SELECT seq, MD5(seq) FROM seq_1_to_100;"
    done
    rm -f "$env"/backups/*.json; rm -rf "$env"/backups/2*
    start=$(date -d '2026-01-01 02:30' +%s)
    t0=$(Now)
    Kept() { ls "$env"/backups/*.json | xargs -n1 basename | sed 's/-.*//' | sort | tr '\n' ' '; }
    Expected() {
        php -r '
            $days = (int)$argv[1]; $s = strtotime("2026-01-01 02:30"); $all = [];
            for ($d = $days - 1; $d >= 0; --$d) $all[] = $s + $d * 86400;
            $keep = [];
            foreach ([[7, "Ymd"], [4, "oW"], [12, "Ym"]] as [$n, $f]) {
                $seen = [];
                foreach ($all as $t) { $k = date($f, $t); if (isset($seen[$k])) continue; if (count($seen) >= $n) break; $seen[$k] = 1; $keep[date("Ymd", $t)] = 1; }
            }
            ksort($keep); echo implode(" ", array_keys($keep)), " ";' "$1"
    }
    for d in $(seq 0 $((days - 1))); do
        stamp=$(date -d "@$((start + d * 86400))" '+%Y-%m-%d %H:%M:%S')
        faketime -f "@$stamp" "$env/quorvelctl" backup --scheduled >/dev/null 2>&1 || true
        # Progress on standard error every 50 days, so that a run cut short still says how far it held.
        if [ $(((d + 1) % 50)) -eq 0 ]; then
            [ "$(Kept)" = "$(Expected $((d + 1)))" ] && held=yes || held=no
            echo "backup_figures: day $((d + 1)) of $days, exactly the retention set: $held" >&2
        fi
    done
    perday=$(echo "scale=1; $(Elapsed "$t0" "$(Now)") / $days" | bc)
    kept=$(Kept)
    expected=$(Expected "$days")
    [ "$mb" -gt 0 ] || printf '## Scheduled backup (%s, %s cores, load %s)\n\nCommand: `bench/backup_figures.sh --mb 0 --days %s`\n\n| Figure | Value |\n|---|---|\n' \
        "$(date -u +%Y-%m-%dT%H:%MZ)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$days"
    echo "| $days days under faketime: one backup and verify per faked day | $perday s a day |"
    verified=$(grep -l '"state": "verified"' "$env"/backups/*.json | wc -l)
    echo "| $days days under faketime: runs kept | $(echo "$kept" | wc -w), $verified of them verified (expected $(echo "$expected" | wc -w)); exactly the retention set: $([ "$kept" = "$expected" ] && echo yes || echo no) |"
fi
