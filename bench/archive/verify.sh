#!/usr/bin/env bash
# What the check of written entries costs (the archive read back and, above
# the fast levels 1-3, each compressed block inflated again on its worker
# and compared with its input): arkwell-zip with and without it (--no-verify) on the same data in
# the same run, each measured
# several times in alternation; prints the median wall and CPU (user +
# system) times and their ratios (with / without; the target is a small
# excess, since the data just written is still in the page cache).
#
# How to run (from the repository root, after building arkwell-zip):
#   bench/archive/verify.sh                    # ~200 MB of /usr files + one 256 MiB file, 5 rounds
#   MIXED_MB=50 BIG_MB=64 ROUNDS=3 bench/archive/verify.sh
# Optional: ARKWELL_ZIP=path/to/arkwell-zip, LEVEL=none|fastest|normal|max
# (default fastest), PASSWORD=text (encrypted entries are checked too),
# ENCRYPTION=aes256|zip20 (the cipher with PASSWORD; zip20 by default).
# Target: the check at most 10 % of the run at every level.
set -euo pipefail

MIXED_MB="${MIXED_MB:-200}"
BIG_MB="${BIG_MB:-256}"
ROUNDS="${ROUNDS:-5}"
LEVEL="${LEVEL:-fastest}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
tool="${ARKWELL_ZIP:-$here/build/arkwell-zip}"
[ -x "$tool" ] || { echo "arkwell-zip not found: build it or set ARKWELL_ZIP" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (package time)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-verify-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/mixed" "$work/data/big"
# A fixed sample across /usr (sorted by a hash of the path) and one large file.
/usr/bin/python3 - "$((MIXED_MB * 1000 * 1000))" <<'PY' | xargs -0 cp --parents -t "$work/data/mixed" 2>/dev/null || true
import hashlib, os, stat, sys
limit = int(sys.argv[1])
found = []
for top in ('/usr/share', '/usr/lib', '/usr/bin'):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in files:
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode) and st.st_size < 50 << 20 and os.access(path, os.R_OK):
                found.append((hashlib.sha1(path.encode('utf-8', 'surrogateescape')).digest(), path, st.st_size))
found.sort()
total = 0
for _, path, size in found:
    if total + size > limit:
        continue
    total += size
    sys.stdout.buffer.write(path.encode('utf-8', 'surrogateescape') + b'\0')
PY
/usr/bin/python3 - "$work/data/big/big.bin" $((BIG_MB * 1024 * 1024)) <<'PY'
import os, sys
target, size = sys.argv[1], int(sys.argv[2])
chunks = []
for root, _, files in os.walk('/usr/lib'):
    for name in sorted(files):
        p = os.path.join(root, name)
        if os.path.isfile(p) and not os.path.islink(p):
            with open(p, 'rb') as f:
                chunks.append(f.read(1 << 20))
        if sum(map(len, chunks)) > 64 << 20:
            break
    if sum(map(len, chunks)) > 64 << 20:
        break
blob = b''.join(chunks)
with open(target, 'wb') as out:
    written = 0
    while written < size:
        piece = blob[: size - written]
        out.write(piece)
        written += len(piece)
PY
echo "Data: $(du -sm "$work/data" | cut -f1) MB; level $LEVEL; $ROUNDS rounds"
args=(--level "$LEVEL")
if [ -n "${PASSWORD:-}" ]; then
  printf '%s\n' "$PASSWORD" > "$work/pw"
  args+=(--password-file "$work/pw" --encryption "${ENCRYPTION:-zip20}")
fi

# One build of a new archive; appends "wall cpu" to the named file.
measure() {
  local label="$1"; shift
  rm -f "$work/out.zip"
  sync
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$tool" "${args[@]}" "$@" "$work/out.zip" \
    "$work/data/mixed" "$work/data/big" >/dev/null
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time" >> "$work/$label"
}
for ((i = 0; i < ROUNDS; i++)); do
  measure with
  measure without --no-verify
done
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
with_wall="$(cut -d' ' -f1 "$work/with" | median)"; with_cpu="$(cut -d' ' -f2 "$work/with" | median)"
wo_wall="$(cut -d' ' -f1 "$work/without" | median)"; wo_cpu="$(cut -d' ' -f2 "$work/without" | median)"
printf 'with check:    wall %6.2f s  cpu %6.2f s\n' "$with_wall" "$with_cpu"
printf 'without check: wall %6.2f s  cpu %6.2f s\n' "$wo_wall" "$wo_cpu"
awk -v a="$with_wall" -v b="$wo_wall" -v c="$with_cpu" -v d="$wo_cpu" \
  'BEGIN { printf "ratio with/without: wall %.3f  cpu %.3f\n", a / b, c / d }'
