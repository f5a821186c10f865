#!/usr/bin/env bash
# Archive writer benchmark: arkwell-zip against Info-ZIP zip -r on the same
# data in the same run, level by level, plus cp as the copy limit.
#
# How to run (from the repository root, after building arkwell-zip):
#   bench/archive/run.sh                       # ~300 MB of /usr files + one 1 GiB file
#   MIXED_MB=50 BIG_MB=100 bench/archive/run.sh   # a quick, small try
#   CASE=manyfiles bench/archive/run.sh        # 100 000 small files in 200 folders
# Optional: ARKWELL_ZIP=path/to/arkwell-zip, BENCH_DIR=folder for the data set
# (default: a new folder under ${TMPDIR:-/tmp}, removed at the end),
# LEVELS="fastest normal+aes" to measure only those levels, ONLY_LEVELS=1 to
# leave out the one-core and append runs.
#
# Prints per level: wall-time ratio (arkwell / zip; targets on two cores:
# fastest <= 0.2 x zip -1 (ISA-L) with a size <= 1.00 x zip -1's, normal and
# max <= 0.55 x zip -6 / -9, normal with a password <= 0.60 x zip -6 -P both
# with the traditional cipher and with AES-256), the ratio of CPU time (user
# + system; steadier than wall time on a shared machine), output-size ratio
# (target within 0.5 % above the fastest level),
# peak RSS of both (target < 64 MiB for arkwell), and for the stored level the
# throughput ratio to cp (target >= 0.8) with the part of arkwell's time spent
# in its final fsync (needs strace). Then the same at the normal level with
# both programs held to one core (taskset -c 0): arkwell then runs one thread,
# and should be no slower than before it had threads (0.86-1.01 x zip -6 on
# the mixed set, 0.88 x on the big file). arkwell uses one thread per core
# unless ARKWELL_ZIP_THREADS says otherwise. Dirty pages of earlier runs are
# flushed before every measurement. The machine may be shared: run it several
# times and read the ratios together with the load printed at the start.
#
# CASE=manyfiles measures how memory grows with the number of entries:
# FILES small files (default 100 000) spread over FOLDERS folders (default
# 200), archived at the fastest level, then archived again over the same
# archive after touching the files of one folder (the update). Prints time
# and peak RSS of both tools and their ratios (targets: RSS ratio <= 1, time
# ratio <= 0.55).
set -euo pipefail

MIXED_MB="${MIXED_MB:-300}"
BIG_MB="${BIG_MB:-1024}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${ARKWELL_ZIP:-}"
if [ -z "$tool" ]; then
  for candidate in "$here/build/arkwell-zip" "$here/build-archive/arkwell-zip"; do
    [ -x "$candidate" ] && tool="$candidate" && break
  done
fi
[ -x "${tool:-}" ] || { echo "arkwell-zip not found: build it or set ARKWELL_ZIP" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

own_dir=0
if [ -z "${BENCH_DIR:-}" ]; then
  BENCH_DIR="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-bench-XXXXXX")"
  own_dir=1
fi
cleanup() { if [ "$own_dir" = 1 ]; then rm -rf "$BENCH_DIR"; fi; }
trap cleanup EXIT
data="$BENCH_DIR/data"
out="$BENCH_DIR/out"
mkdir -p "$data/mixed" "$out"

# measure COMMAND... -> sets SECONDS_TAKEN (wall), CPU_TAKEN (user + sys) and RSS_KB
measure() {
  local log="$out/time.log"
  # Earlier runs' dirty pages are written back first, so neither side pays for them.
  sync
  /usr/bin/time -f '%e %M %U %S' -o "$log" "$@" > /dev/null 2> "$out/stderr.log" || {
    echo "failed: $*" >&2
    cat "$out/stderr.log" >&2
    exit 1
  }
  local user sys
  read -r SECONDS_TAKEN RSS_KB user sys < "$log"
  CPU_TAKEN=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }

if [ "${CASE:-}" = manyfiles ]; then
  FILES="${FILES:-100000}"
  FOLDERS="${FOLDERS:-200}"
  tree="$data/many"
  echo "Building $FILES small files in $FOLDERS folders in $tree"
  if [ "$(find "$tree" -type f 2>/dev/null | wc -l)" -ne "$FILES" ]; then
    rm -rf "$tree"
    /usr/bin/python3 - "$tree" "$FILES" "$FOLDERS" <<'PY'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(15)
words = [b'backup', b'archive', b'folder', b'record', b'report', b'invoice', b'2026', b'\n']
for i in range(files):
    folder = os.path.join(root, 'folder%03d' % (i % folders))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(50, 2000)
    with open(os.path.join(folder, 'document_%06d.txt' % i), 'wb') as out:
        out.write(b' '.join(rng.choice(words) for _ in range(size // 6)))
PY
  fi
  find "$tree" -type f -print0 | xargs -0 cat > /dev/null
  rel="${tree#/}"
  rm -f "$out/a.zip" "$out/z.zip"
  printf '\n%-7s %7s %7s %6s %7s %7s %6s %7s %7s %6s\n' run ark_s zip_s time_x ark_cpu zip_cpu cpu_x ark_MiB zip_MiB rss_x
  for run in create update; do
    # The update finds every file again and one folder's files newer.
    [ "$run" = update ] && touch "$tree/folder000"/*
    measure env -u ARKWELL_ZIP_PASSWORD "$tool" --level fastest "$out/a.zip" "$tree"
    a_s=$SECONDS_TAKEN a_cpu=$CPU_TAKEN a_rss=$RSS_KB
    measure sh -c "cd / && zip -q -r -X -1 '$out/z.zip' '$rel'"
    z_s=$SECONDS_TAKEN z_cpu=$CPU_TAKEN z_rss=$RSS_KB
    printf '%-7s %7s %7s %6s %7s %7s %6s %7.1f %7.1f %6s\n' "$run" "$a_s" "$z_s" "$(ratio "$a_s" "$z_s")" \
      "$a_cpu" "$z_cpu" "$(ratio "$a_cpu" "$z_cpu")" \
      "$(awk -v k="$a_rss" 'BEGIN{print k/1024}')" "$(awk -v k="$z_rss" 'BEGIN{print k/1024}')" "$(ratio "$a_rss" "$z_rss")"
  done
  echo "entries: arkwell $(unzip -Z1 "$out/a.zip" | wc -l), zip $(unzip -Z1 "$out/z.zip" | wc -l)"
  exit 0
fi

echo "Building the data set in $data: ${MIXED_MB} MB of files from /usr, one ${BIG_MB} MiB file"
if [ -z "$(ls -A "$data/mixed")" ]; then
  # A sample across /usr (bench/mixed_files.py says how it is chosen).
  /usr/bin/python3 "$here/bench/mixed_files.py" "$((MIXED_MB * 1000 * 1000))" | xargs -0 cp --parents -t "$data/mixed" 2>/dev/null || true
fi
if [ ! -f "$data/big/big.bin" ] || [ "$(stat -c %s "$data/big/big.bin")" -ne $((BIG_MB * 1024 * 1024)) ]; then
  mkdir -p "$data/big"
  # Real executable and library bytes, repeated: compressible like real data.
  /usr/bin/python3 - "$data/big/big.bin" $((BIG_MB * 1024 * 1024)) <<'PY'
import os, sys
target, size = sys.argv[1], int(sys.argv[2])
sources = []
for root, _, files in os.walk('/usr/lib'):
    for f in sorted(files):
        p = os.path.join(root, f)
        if '.so' in f and os.path.isfile(p) and not os.path.islink(p) and os.access(p, os.R_OK):
            sources.append(p)
sources.sort()
written = 0
with open(target, 'wb') as out:
    while written < size:
        for p in sources:
            with open(p, 'rb') as src:
                chunk = src.read(min(size - written, 16 << 20))
            out.write(chunk)
            written += len(chunk)
            if written >= size:
                break
PY
fi
du -sh "$data/mixed" "$data/big" | sed 's/^/  /'
echo "  mixed: $(find "$data/mixed" -type f | wc -l) files in $(find "$data/mixed" -type d | wc -l) folders"
cat "$data/big/big.bin" > /dev/null
find "$data/mixed" -type f -print0 | xargs -0 cat > /dev/null


echo "  arkwell threads: ${ARKWELL_ZIP_THREADS:-$(nproc) (one per core)}; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '\n%-10s %-6s %7s %7s %6s %7s %7s %6s %11s %11s %6s %7s %7s\n' \
  level set ark_s zip_s time_x ark_cpu zip_cpu cpu_x ark_bytes zip_bytes size_x ark_MiB zip_MiB
for set in mixed big; do
  for level in ${LEVELS:-none fastest normal max normal+pw normal+aes}; do
    case "$level" in
      none) zlevel=-0; alevel=none ;;
      fastest) zlevel=-1; alevel=fastest ;;
      normal) zlevel=-6; alevel=normal ;;
      max) zlevel=-9; alevel=max ;;
      normal+pw | normal+aes) zlevel=-6; alevel=normal ;;
    esac
    rm -f "$out/a.zip" "$out/z.zip"
    # Both store the same names: the data folder's path without its leading "/".
    if [ "$level" = normal+pw ]; then
      ARKWELL_ZIP_PASSWORD=bench measure "$tool" --level "$alevel" "$out/a.zip" "$data/$set"
    elif [ "$level" = normal+aes ]; then
      ARKWELL_ZIP_PASSWORD=bench measure "$tool" --level "$alevel" --encryption aes256 "$out/a.zip" "$data/$set"
    else
      measure env -u ARKWELL_ZIP_PASSWORD "$tool" --level "$alevel" "$out/a.zip" "$data/$set"
    fi
    a_s=$SECONDS_TAKEN a_cpu=$CPU_TAKEN a_rss=$RSS_KB
    rel="${data#/}/$set"
    if [ "$level" = normal+pw ] || [ "$level" = normal+aes ]; then
      measure sh -c "cd / && zip -q -r -X $zlevel -P bench '$out/z.zip' '$rel'"
    else
      measure sh -c "cd / && zip -q -r -X $zlevel '$out/z.zip' '$rel'"
    fi
    z_s=$SECONDS_TAKEN z_cpu=$CPU_TAKEN z_rss=$RSS_KB
    a_b=$(stat -c %s "$out/a.zip") z_b=$(stat -c %s "$out/z.zip")
    printf '%-10s %-6s %7s %7s %6s %7s %7s %6s %11s %11s %6s %7.1f %7.1f\n' "$level" "$set" "$a_s" "$z_s" \
      "$(ratio "$a_s" "$z_s")" "$a_cpu" "$z_cpu" "$(ratio "$a_cpu" "$z_cpu")" \
      "$a_b" "$z_b" "$(ratio "$a_b" "$z_b")" \
      "$(awk -v k="$a_rss" 'BEGIN{print k/1024}')" "$(awk -v k="$z_rss" 'BEGIN{print k/1024}')"
    if [ "$level" = none ]; then
      rm -rf "$out/copy"
      measure cp -r "$data/$set" "$out/copy"
      cp_s=$SECONDS_TAKEN
      echo "           stored vs cp: cp ${SECONDS_TAKEN}s (cpu ${CPU_TAKEN}s), throughput ratio arkwell/cp $(ratio "$SECONDS_TAKEN" "$a_s") (target >= 0.8)"
      rm -rf "$out/copy"
      # The writer flushes the archive to the disk once its transaction is
      # applied (fsync); cp leaves its copy in the page cache. The same run
      # again under strace shows how much of the wall time that flush takes.
      if command -v strace > /dev/null; then
        rm -f "$out/a.zip"
        sync
        env -u ARKWELL_ZIP_PASSWORD strace -f -qq --seccomp-bpf -e trace=fsync -T -o "$out/fsync.log" \
          "$tool" --level none "$out/a.zip" "$data/$set" > /dev/null
        fsync_s=$(sed -n 's/.*<\([0-9.]*\)>$/\1/p' "$out/fsync.log" | awk '{ t += $1 } END { printf "%.2f", t }')
        echo "           of which fsync of the archive: ${fsync_s}s; throughput ratio without it $(ratio "$cp_s" "$(awk -v a="$a_s" -v f="$fsync_s" 'BEGIN { print a - f }')")"
      fi
    fi
  done
done

[ "${ONLY_LEVELS:-0}" = 1 ] && exit 0

# Held to one core: arkwell's default is then one thread.
if command -v taskset > /dev/null; then
  echo
  for set in mixed big; do
    rm -f "$out/a.zip" "$out/z.zip"
    measure env -u ARKWELL_ZIP_PASSWORD -u ARKWELL_ZIP_THREADS taskset -c 0 "$tool" --level normal "$out/a.zip" "$data/$set"
    a_s=$SECONDS_TAKEN a_rss=$RSS_KB
    measure taskset -c 0 sh -c "cd / && zip -q -r -X -6 '$out/z.zip' '${data#/}/$set'"
    z_s=$SECONDS_TAKEN
    echo "one core   $set: arkwell ${a_s}s, zip -6 ${z_s}s, time_x $(ratio "$a_s" "$z_s") (before threads: 0.86-1.01 mixed, 0.88 big), $(awk -v k="$a_rss" 'BEGIN{printf "%.1f", k/1024}') MiB"
  done
fi

# Appending to a large archive costs only the new entry: the cut falls on the
# old central directory.
rm -f "$out/a.zip"
measure "$tool" --level fastest "$out/a.zip" "$data/mixed" "$data/big"
full_s=$SECONDS_TAKEN
echo "one more small file" > "$out/extra.txt"
measure "$tool" --level fastest "$out/a.zip" "$out/extra.txt"
echo
echo "append one small file to the $(stat -c %s "$out/a.zip")-byte archive: ${SECONDS_TAKEN}s (building it took ${full_s}s)"
