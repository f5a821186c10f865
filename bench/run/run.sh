#!/usr/bin/env bash
# Backup runner benchmarks, each next to a peer measured in the same run:
#  1. a folder task over the mixed data set (files from /usr, as
#     bench/archive uses), run through the controller, against Info-ZIP
#     zip -r -6 of the same folder (target: at most 1.1 times zip's time);
#  2. the upload of a stored archive by an FTP task (4096-byte blocks,
#     progress updates, events handed on) against curl -T of the same file
#     to the same loopback FTP server (target: at least 0.8 of curl's
#     throughput).
#
# How to run (from the repository root, after building run_bench):
#   bench/run/run.sh                          # 300 MB folder task, 1 GiB upload
#   MIXED_MB=100 UPLOAD_MB=256 bench/run/run.sh   # a quick, small try
# Optional: RUN_BENCH=path/to/run_bench, ROUNDS=n (best of n, default 2).
set -euo pipefail

MIXED_MB="${MIXED_MB:-300}"
UPLOAD_MB="${UPLOAD_MB:-1024}"
ROUNDS="${ROUNDS:-2}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
bench="${RUN_BENCH:-}"
if [ -z "$bench" ]; then
  for candidate in "$here/build/bench/run/run_bench" "$here/build-run/bench/run/run_bench"; do
    [ -x "$candidate" ] && bench="$candidate" && break
  done
fi
[ -x "${bench:-}" ] || { echo "run_bench not found: build it or set RUN_BENCH" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-run-bench-XXXXXX")"
server_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing of the user's is read or written: the program's folders point here.
export ARKWELL_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/data" "$work/config" "$work/tmp" "$work/out" "$work/mixed" "$work/ftp/up"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

echo "Building the data set: ${MIXED_MB} MB of files from /usr"
limit=$((MIXED_MB * 1000 * 1000))
find /usr/share /usr/lib /usr/bin -type f -readable -size -50M -printf '%s\t%p\n' 2>/dev/null | sort -k2 |
  awk -F'\t' -v lim="$limit" '{ if (t + $1 > lim) exit; t += $1; print $2 }' |
  xargs -d '\n' cp --parents -t "$work/mixed" 2>/dev/null || true
du -sh "$work/mixed" | sed 's/^/  /'
find "$work/mixed" -type f -print0 | xargs -0 cat > /dev/null

printf '[General]\r\nTempDir=%s/tmp/\r\n' "$work" > "$work/data/settings.ini"

echo
echo "1. Folder task through the controller vs zip -r -6 (best of $ROUNDS)"
ark_best="" zip_best=""
for _ in $(seq "$ROUNDS"); do
  rm -f "$work/out/z.zip"
  t0=$(now); (cd / && zip -q -r -X -6 "$work/out/z.zip" "${work#/}/mixed"); t1=$(now)
  zip_best=$(best "$(elapsed "$t0" "$t1")" "$zip_best")
  rm -f "$work/out/Bench.zip" "$work/data/Base.dat"
  s=$("$bench" folder "$work/data" "$work/mixed" "$work/out" | awk '/^seconds/ { print $2 }')
  ark_best=$(best "$s" "$ark_best")
done
printf '  arkwell %ss  zip %ss  time ratio %s (target <= 1.1)\n' "$ark_best" "$zip_best" "$(ratio "$ark_best" "$zip_best")"
printf '  sizes: arkwell %s bytes, zip %s bytes\n' "$(stat -c %s "$work/out/Bench.zip")" "$(stat -c %s "$work/out/z.zip")"
rm -rf "$work/out"/* "$work/mixed"

echo
echo "2. Upload of a ${UPLOAD_MB} MiB archive: FTP task vs curl -T, same loopback server (best of $ROUNDS)"
mkdir -p "$work/big"
head -c $((UPLOAD_MB * 1024 * 1024)) /dev/urandom > "$work/big/payload.bin"
(cd "$work/big" && zip -q -0 -j "$work/Upload.zip" payload.bin)
rm -rf "$work/big"
bytes=$(stat -c %s "$work/Upload.zip")

mkfifo "$work/server.ctl"
/usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$work/ftp" --user bench --password bench-pw \
  < "$work/server.ctl" > "$work/server.port" &
server_pid=$!
exec 3> "$work/server.ctl"
for _ in $(seq 100); do grep -q '^PORT ' "$work/server.port" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^PORT/ { print $2 }' "$work/server.port")
[ -n "$port" ] || { echo "the FTP server did not start" >&2; exit 1; }
cat >> "$work/data/settings.ini" <<INI
[FTP]
Host=127.0.0.1
Port=$port
User=bench
Password=bench-pw
Path=up
Passive=1
INI

ark_best="" curl_best="" updates=0
for _ in $(seq "$ROUNDS"); do
  rm -f "$work/ftp/up/Upload.zip"
  t0=$(now); curl -s -S -T "$work/Upload.zip" --user bench:bench-pw "ftp://127.0.0.1:$port/up/Upload.zip"; t1=$(now)
  curl_best=$(best "$(elapsed "$t0" "$t1")" "$curl_best")
  cmp -s "$work/Upload.zip" "$work/ftp/up/Upload.zip" || { echo "curl's upload differs" >&2; exit 1; }

  rm -f "$work/ftp/up/Upload.zip" "$work/data/Base.dat"
  cp "$work/Upload.zip" "$work/tmp/Upload.zip"
  cat "$work/tmp/Upload.zip" > /dev/null
  read -r _ s _ sent _ updates < <("$bench" ftp "$work/data" Upload)
  [ "$sent" = "$bytes" ] || { echo "the task sent $sent of $bytes bytes" >&2; exit 1; }
  cmp -s "$work/Upload.zip" "$work/ftp/up/Upload.zip" || { echo "the task's upload differs" >&2; exit 1; }
  ark_best=$(best "$s" "$ark_best")
done
ark_mbs=$(awk -v b="$bytes" -v s="$ark_best" 'BEGIN { printf "%.1f", b / s / 1048576 }')
curl_mbs=$(awk -v b="$bytes" -v s="$curl_best" 'BEGIN { printf "%.1f", b / s / 1048576 }')
printf '  arkwell %ss (%s MiB/s, %s progress updates)  curl %ss (%s MiB/s)\n' \
  "$ark_best" "$ark_mbs" "$updates" "$curl_best" "$curl_mbs"
printf '  throughput ratio arkwell/curl %s (target >= 0.8)\n' "$(ratio "$curl_best" "$ark_best")"
