#!/usr/bin/env bash
# Restore benchmark: arkwell-zip extract against unzip -qq and 7z x of the
# same archive, and arkwell-zip list against unzip -l, measured in the same
# run in alternating rounds (the order of the tools turns each round).
#
# How to run (from the repository root, after building arkwell-zip):
#   bench/restore/run.sh                        # ~300 MB of /usr files, 100 000 entries to list
#   MIXED_MB=50 LIST_ENTRIES=20000 bench/restore/run.sh   # a quick, small try
# Optional: ARKWELL_ZIP=path/to/arkwell-zip, ROUNDS=n (default 3),
# BENCH_DIR=folder for the data set (default: a new folder under
# ${TMPDIR:-/tmp}, removed at the end).
#
# The archive is the mixed data set (bench/mixed_files.py, the set
# bench/archive uses) written by arkwell-zip at the normal level, as a
# backup writes it. Each extraction goes into an empty folder on the same
# disk; dirty pages of earlier runs are flushed before every measurement and
# the archive is read into the page cache first. Printed per round: wall
# times and arkwell's ratio to each peer; then the median ratios and the
# peak RSS. Targets on two cores: extract at most 0.5 x unzip's wall time,
# peak RSS at most 64 MiB; list of 100 000 entries at most 0.5 x unzip -l.
# The machine may be shared: read the ratios with the load printed at the
# start and at the end.
set -euo pipefail

MIXED_MB="${MIXED_MB:-300}"
LIST_ENTRIES="${LIST_ENTRIES:-100000}"
ROUNDS="${ROUNDS:-3}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${ARKWELL_ZIP:-}"
if [ -z "$tool" ]; then
  for candidate in "$here/build/arkwell-zip" "$here/build-archive/arkwell-zip"; do
    [ -x "$candidate" ] && tool="$candidate" && break
  done
fi
[ -x "${tool:-}" ] || { echo "arkwell-zip not found: build it or set ARKWELL_ZIP" >&2; exit 2; }
for peer in unzip 7z; do
  command -v "$peer" >/dev/null || { echo "$peer is needed (packages unzip, p7zip-full)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

own_dir=0
if [ -z "${BENCH_DIR:-}" ]; then
  BENCH_DIR="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-restore-bench-XXXXXX")"
  own_dir=1
fi
cleanup() { if [ "$own_dir" = 1 ]; then rm -rf "$BENCH_DIR"; fi; }
trap cleanup EXIT
data="$BENCH_DIR/data"
out="$BENCH_DIR/out"
mkdir -p "$data/mixed" "$out"

# measure COMMAND... -> SECONDS_TAKEN (wall) and RSS_KB
measure() {
  sync
  /usr/bin/time -f '%e %M' -o "$out/time.log" "$@" > /dev/null 2> "$out/stderr.log" || {
    echo "failed: $*" >&2
    cat "$out/stderr.log" >&2
    exit 1
  }
  read -r SECONDS_TAKEN RSS_KB < "$out/time.log"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "Building the data set in $data: ${MIXED_MB} MB of files from /usr"
if [ -z "$(ls -A "$data/mixed")" ]; then
  /usr/bin/python3 "$here/bench/mixed_files.py" "$((MIXED_MB * 1000 * 1000))" | xargs -0 cp --parents -t "$data/mixed" 2>/dev/null || true
fi
echo "  mixed: $(du -sh "$data/mixed" | cut -f1), $(find "$data/mixed" -type f | wc -l) files in $(find "$data/mixed" -type d | wc -l) folders"
archive="$data/mixed.zip"
rm -f "$archive"
env -u ARKWELL_ZIP_PASSWORD "$tool" --level normal "$archive" "$data/mixed" > /dev/null
echo "  archive: $(stat -c %s "$archive") bytes, $(unzip -Z1 "$archive" | wc -l) entries"
cat "$archive" > /dev/null
echo "  arkwell threads: ${ARKWELL_ZIP_THREADS:-$(nproc) (one per core)}; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# The same files come out of both: checked once, before the timing.
rm -rf "$out/a" "$out/u"
env -u ARKWELL_ZIP_PASSWORD "$tool" extract -d "$out/a" "$archive"
unzip -qq "$archive" -d "$out/u"
diff -r "$out/a" "$out/u" > /dev/null || { echo "arkwell-zip and unzip extracted different files" >&2; exit 1; }
rm -rf "$out/a" "$out/u"

printf '\nextract  %7s %7s %7s %8s %8s %7s %7s %7s\n' ark_s unzip_s 7z_s x_unzip x_7z ark_MiB unz_MiB 7z_MiB
: > "$out/x_unzip"; : > "$out/x_7z"; : > "$out/rss"
run_tool() {
  rm -rf "$out/x"
  case "$1" in
    arkwell) measure env -u ARKWELL_ZIP_PASSWORD "$tool" extract -d "$out/x" "$archive"; a_s=$SECONDS_TAKEN a_rss=$RSS_KB ;;
    unzip) measure unzip -qq "$archive" -d "$out/x"; u_s=$SECONDS_TAKEN u_rss=$RSS_KB ;;
    7z) measure 7z x -bd -bso0 -bsp0 -y "-o$out/x" "$archive"; s_s=$SECONDS_TAKEN s_rss=$RSS_KB ;;
  esac
  rm -rf "$out/x"
}
orders=("arkwell unzip 7z" "unzip 7z arkwell" "7z arkwell unzip")
for round in $(seq 1 "$ROUNDS"); do
  for t in ${orders[$(((round - 1) % 3))]}; do run_tool "$t"; done
  xu=$(ratio "$a_s" "$u_s") xs=$(ratio "$a_s" "$s_s")
  echo "$xu" >> "$out/x_unzip"; echo "$xs" >> "$out/x_7z"; echo "$a_rss" >> "$out/rss"
  printf 'round %-2s %7s %7s %7s %8s %8s %7s %7s %7s\n' "$round" "$a_s" "$u_s" "$s_s" "$xu" "$xs" \
    "$(mib "$a_rss")" "$(mib "$u_rss")" "$(mib "$s_rss")"
done
echo "median   extract: arkwell/unzip $(median < "$out/x_unzip") (target <= 0.5), arkwell/7z $(median < "$out/x_7z");" \
  "arkwell peak RSS $(mib "$(sort -n "$out/rss" | tail -1)") MiB (target <= 64)"

echo
echo "Building an archive of $LIST_ENTRIES small entries to list"
many="$data/many.zip"
/usr/bin/python3 - "$many" "$LIST_ENTRIES" <<'PY'
import random, sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(15)
words = [b'backup', b'archive', b'folder', b'record', b'report', b'invoice', b'2026', b'\n']
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(count):
        data = b' '.join(rng.choice(words) for _ in range(rng.randint(8, 300)))
        z.writestr('folder%03d/document_%06d.txt' % (i % 200, i), data)
PY
cat "$many" > /dev/null
printf '\nlist     %7s %7s %8s %7s\n' ark_s unzip_s x_unzip ark_MiB
: > "$out/x_list"
for round in $(seq 1 "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then
    measure "$tool" list "$many"; a_s=$SECONDS_TAKEN a_rss=$RSS_KB
    measure unzip -l "$many"; u_s=$SECONDS_TAKEN
  else
    measure unzip -l "$many"; u_s=$SECONDS_TAKEN
    measure "$tool" list "$many"; a_s=$SECONDS_TAKEN a_rss=$RSS_KB
  fi
  x=$(ratio "$a_s" "$u_s")
  echo "$x" >> "$out/x_list"
  printf 'round %-2s %7s %7s %8s %7s\n' "$round" "$a_s" "$u_s" "$x" "$(mib "$a_rss")"
done
echo "median   list: arkwell/unzip -l $(median < "$out/x_list") (target <= 0.5)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
