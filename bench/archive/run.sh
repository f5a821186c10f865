#!/usr/bin/env bash
# Archive writer benchmark: arkwell-zip against Info-ZIP zip -r on the same
# data in the same run, level by level, plus cp as the copy limit.
#
# How to run (from the repository root, after building arkwell-zip):
#   bench/archive/run.sh                       # ~300 MB of /usr files + one 1 GiB file
#   MIXED_MB=50 BIG_MB=100 bench/archive/run.sh   # a quick, small try
# Optional: ARKWELL_ZIP=path/to/arkwell-zip, BENCH_DIR=folder for the data set
# (default: a new folder under ${TMPDIR:-/tmp}, removed at the end).
#
# Prints per level: wall-time ratio (arkwell / zip; target <= 1.0), output-size
# ratio (target within 1 %), peak RSS of both (target < 64 MiB for arkwell),
# and for the stored level the throughput ratio to cp (target >= 0.8).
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
cleanup() { [ "$own_dir" = 1 ] && rm -rf "$BENCH_DIR"; }
trap cleanup EXIT
data="$BENCH_DIR/data"
out="$BENCH_DIR/out"
mkdir -p "$data/mixed" "$out"

echo "Building the data set in $data: ${MIXED_MB} MB of files from /usr, one ${BIG_MB} MiB file"
if [ -z "$(ls -A "$data/mixed")" ]; then
  limit=$((MIXED_MB * 1000 * 1000))
  find /usr/share /usr/lib /usr/bin -type f -readable -size -50M -printf '%s\t%p\n' 2>/dev/null | sort -k2 |
    awk -F'\t' -v lim="$limit" '{ if (t + $1 > lim) exit; t += $1; print $2 }' |
    xargs -d '\n' cp --parents -t "$data/mixed" 2>/dev/null || true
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
cat "$data/big/big.bin" > /dev/null
find "$data/mixed" -type f -print0 | xargs -0 cat > /dev/null

# measure NAME COMMAND... -> sets SECONDS_TAKEN and RSS_KB
measure() {
  local log="$out/time.log"
  /usr/bin/time -f '%e %M' -o "$log" "$@" > /dev/null 2> "$out/stderr.log" || {
    echo "failed: $*" >&2
    cat "$out/stderr.log" >&2
    exit 1
  }
  read -r SECONDS_TAKEN RSS_KB < "$log"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "n/a"; else printf "%.3f", a / b }'; }

printf '\n%-12s %-10s %9s %9s %7s %12s %12s %7s %9s %9s\n' \
  level set ark_s zip_s time_x ark_bytes zip_bytes size_x ark_MiB zip_MiB
for set in mixed big; do
  for level in none fastest normal max normal+pw; do
    case "$level" in
      none) zlevel=-0; alevel=none ;;
      fastest) zlevel=-1; alevel=fastest ;;
      normal) zlevel=-6; alevel=normal ;;
      max) zlevel=-9; alevel=max ;;
      normal+pw) zlevel=-6; alevel=normal ;;
    esac
    rm -f "$out/a.zip" "$out/z.zip"
    # Both store the same names: the data folder's path without its leading "/".
    if [ "$level" = normal+pw ]; then
      ARKWELL_ZIP_PASSWORD=bench measure "$tool" --level "$alevel" "$out/a.zip" "$data/$set"
    else
      measure env -u ARKWELL_ZIP_PASSWORD "$tool" --level "$alevel" "$out/a.zip" "$data/$set"
    fi
    a_s=$SECONDS_TAKEN a_rss=$RSS_KB
    rel="${data#/}/$set"
    if [ "$level" = normal+pw ]; then
      measure sh -c "cd / && zip -q -r -X $zlevel -P bench '$out/z.zip' '$rel'"
    else
      measure sh -c "cd / && zip -q -r -X $zlevel '$out/z.zip' '$rel'"
    fi
    z_s=$SECONDS_TAKEN z_rss=$RSS_KB
    a_b=$(stat -c %s "$out/a.zip") z_b=$(stat -c %s "$out/z.zip")
    printf '%-12s %-10s %9s %9s %7s %12s %12s %7s %9.1f %9.1f\n' "$level" "$set" "$a_s" "$z_s" \
      "$(ratio "$a_s" "$z_s")" "$a_b" "$z_b" "$(ratio "$a_b" "$z_b")" \
      "$(awk -v k="$a_rss" 'BEGIN{print k/1024}')" "$(awk -v k="$z_rss" 'BEGIN{print k/1024}')"
    if [ "$level" = none ]; then
      rm -rf "$out/copy"
      measure cp -r "$data/$set" "$out/copy"
      echo "             stored vs cp: cp ${SECONDS_TAKEN}s, throughput ratio arkwell/cp $(ratio "$SECONDS_TAKEN" "$a_s") (target >= 0.8)"
      rm -rf "$out/copy"
    fi
  done
done

# Appending to a large archive costs only the new entry: the cut falls on the
# old central directory.
rm -f "$out/a.zip"
measure "$tool" --level fastest "$out/a.zip" "$data/mixed" "$data/big"
full_s=$SECONDS_TAKEN
echo "one more small file" > "$out/extra.txt"
measure "$tool" --level fastest "$out/a.zip" "$out/extra.txt"
echo
echo "append one small file to the $(stat -c %s "$out/a.zip")-byte archive: ${SECONDS_TAKEN}s (building it took ${full_s}s)"
