#!/usr/bin/env bash
# Incremental run benchmark: after a first run over FILES files (default
# 20 000, about 1 GB), CHANGED_PERCENT (default 1) of them change; then, each
# on its own copy of the same archive, in the same run:
#   - the incremental run with versions (arkwell-zip --incremental --keep-versions),
#   - a full run as tasks without the option make it (every file read and
#     compressed again),
#   - Info-ZIP's own sync mode, zip -FS -r, at the same level.
# Prints the times, the ratios (targets: incremental <= 0.1 x full and
# <= 0.5 x zip -FS) and the version archive's size next to the replaced
# entries' stored sizes plus their headers (which it should be, give or take
# its record of added names and its directory).
#
# How to run (from the repository root, after building arkwell-zip):
#   bench/versions/run.sh
#   FILES=4000 bench/versions/run.sh         # a smaller set (~200 MB)
# Optional: ARKWELL_ZIP=path/to/arkwell-zip, BENCH_DIR=folder for the data set
# (default: a new folder under ${TMPDIR:-/tmp}, removed at the end; a folder
# given is kept, and a later run with the same FILES and AVG_KB reuses its
# data and first archive, changing the same files again), AVG_KB=average file
# size (default 50), ROUNDS=how many times the three are measured, one after
# the other (default 2; the machine may be shared: each round prints its own
# ratios and the load).
set -euo pipefail

FILES="${FILES:-20000}"
AVG_KB="${AVG_KB:-50}"
CHANGED_PERCENT="${CHANGED_PERCENT:-1}"
ROUNDS="${ROUNDS:-2}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${ARKWELL_ZIP:-$here/build/arkwell-zip}"
[ -x "$tool" ] || { echo "arkwell-zip not found: build it or set ARKWELL_ZIP" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

own_dir=0
if [ -z "${BENCH_DIR:-}" ]; then
  BENCH_DIR="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-versions-bench-XXXXXX")"
  own_dir=1
fi
cleanup() { if [ "$own_dir" = 1 ]; then rm -rf "$BENCH_DIR"; fi; }
trap cleanup EXIT
BENCH_DIR="$(cd "$BENCH_DIR" && pwd)"
data="$BENCH_DIR/data"
out="$BENCH_DIR/out"
mkdir -p "$out"

# measure COMMAND... -> sets SECONDS_TAKEN (wall) and CPU_TAKEN (user + sys)
measure() {
  sync
  /usr/bin/time -f '%e %U %S' -o "$out/time.log" "$@" > /dev/null 2> "$out/stderr.log" || {
    echo "failed: $*" >&2
    cat "$out/stderr.log" >&2
    exit 1
  }
  local user sys
  read -r SECONDS_TAKEN user sys < "$out/time.log"
  CPU_TAKEN=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $FILES files of about $AVG_KB KB, $CHANGED_PERCENT % changed"

# The data set and its first archive.
make_data_set() {
rm -rf "$data" "$out/first.zip" "$out/first.versions" "$out/params.txt"
# Half text, half noise per file, in 100 folders, with old times, so that
# the data compresses about as a user's documents do.
python3 - "$data" "$FILES" "$AVG_KB" <<'PY'
import os, random, sys
root, files, avg = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) * 1024
rng = random.Random(1)
words = [bytes(rng.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
for i in range(files):
    folder = os.path.join(root, 'd%03d' % (i % 100))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(avg // 4, avg * 7 // 4)
    text = b' '.join(rng.choice(words) for _ in range(size // 12))[: size // 2]
    path = os.path.join(folder, 'f%05d.dat' % i)
    with open(path, 'wb') as f:
        f.write(text + os.urandom(size - len(text)))
    os.utime(path, (1600000000, 1600000000))
for d in os.listdir(root):
    os.utime(os.path.join(root, d), (1600000000, 1600000000))
PY
echo "data: $(du -sh "$data" | cut -f1)"

# The first run, with versions, as a new task makes it.
"$tool" --level normal --incremental --keep-versions "$out/first.zip" "$data" > /dev/null
rm -rf "$out/first.versions"
echo "$params" > "$out/params.txt"
}

# Made anew unless a kept folder has them for the same parameters.
params="$FILES files, $AVG_KB KB, $CHANGED_PERCENT % changed"
if [ -f "$out/first.zip" ] && [ "$(cat "$out/params.txt" 2>/dev/null)" = "$params" ]; then
  echo "data: reused from $BENCH_DIR ($(du -sh "$data" | cut -f1))"
else
  make_data_set
fi

# 1 % of the files change (new contents, a new time); their folders keep
# their times. The same files each time: against the first archive they are
# the changed ones however often the data is reused.
python3 - "$data" "$FILES" "$CHANGED_PERCENT" "$out/changed.txt" <<'PY'
import os, random, sys
root, files, percent, listing = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
rng = random.Random(2)
chosen = rng.sample(range(files), max(1, int(files * percent / 100)))
with open(listing, 'w') as names:
    for i in chosen:
        path = os.path.join(root, 'd%03d' % (i % 100), 'f%05d.dat' % i)
        size = os.path.getsize(path)
        with open(path, 'r+b') as f:
            f.seek(size // 3)
            f.write(os.urandom(64))
        os.utime(path, (1600001000, 1600001000))
        names.write(path.lstrip('/') + '\n')
for d in os.listdir(root):
    os.utime(os.path.join(root, d), (1600000000, 1600000000))
PY
echo "changed: $(wc -l < "$out/changed.txt") files"
# Every file in the page cache for all three.
cat "$data"/*/* > /dev/null

for round in $(seq 1 "$ROUNDS"); do
  echo "round $round, load: $(cut -d' ' -f1-3 /proc/loadavg)"
  cp "$out/first.zip" "$out/inc.zip"
  rm -rf "$out/inc.versions"
  measure "$tool" --level normal --incremental --keep-versions "$out/inc.zip" "$data"
  inc_s=$SECONDS_TAKEN inc_cpu=$CPU_TAKEN

  cp "$out/first.zip" "$out/full.zip"
  measure "$tool" --level normal "$out/full.zip" "$data"
  full_s=$SECONDS_TAKEN full_cpu=$CPU_TAKEN

  # zip stores the names it is given: from / they are the archive's own.
  cp "$out/first.zip" "$out/zipfs.zip"
  measure sh -c "cd / && zip -q -6 -FS -r '$out/zipfs.zip' '${data#/}'"
  zip_s=$SECONDS_TAKEN zip_cpu=$CPU_TAKEN

  printf '%-22s %10s %10s\n' "" "wall s" "cpu s"
  printf '%-22s %10s %10s\n' "incremental+versions" "$inc_s" "$inc_cpu" "full run" "$full_s" "$full_cpu" \
    "zip -FS -r" "$zip_s" "$zip_cpu"
  echo "incremental / full:     wall $(ratio "$inc_s" "$full_s"), cpu $(ratio "$inc_cpu" "$full_cpu") (target <= 0.1)"
  echo "incremental / zip -FS:  wall $(ratio "$inc_s" "$zip_s"), cpu $(ratio "$inc_cpu" "$zip_cpu") (target <= 0.5)"
done

version="$(ls "$out"/inc.versions/*.zip)"
python3 - "$out/first.zip" "$out/changed.txt" "$version" <<'PY'
import os, struct, sys, zipfile
first, listing, version = sys.argv[1:4]
changed = set(open(listing).read().split('\n')) - {''}
expected = 0
with open(first, 'rb') as raw, zipfile.ZipFile(first) as z:
    for info in z.infolist():
        if info.filename in changed:
            raw.seek(info.header_offset)
            head = raw.read(30)
            name_len, extra_len = struct.unpack('<HH', head[26:30])
            expected += 30 + name_len + extra_len + info.compress_size
print('version archive: %d bytes; replaced entries as stored, with their local headers: %d bytes (ratio %.3f)'
      % (os.path.getsize(version), expected, os.path.getsize(version) / expected if expected else 0))
PY
