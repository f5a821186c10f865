#!/usr/bin/env bash
# Image building speed: arkwell-iso against xorriso -as mkisofs -J and against
# cp, for one big file, measured in the same run.
#   bench/iso/run.sh [SIZE_MIB] [BUILD_DIR]
# SIZE_MIB defaults to 1024 (the 1 GiB case); BUILD_DIR to build/. Each
# command runs ROUNDS times (default 5, interleaved, page cache warm, dirty
# pages flushed between runs); best and median times are reported.
# Prints wall and CPU times and the ratios arkwell-iso / xorriso (target: at
# most 1.0) and arkwell-iso / cp. Needs GNU time (/usr/bin/time).
set -euo pipefail

size_mib="${1:-1024}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${2:-$root/build}"
rounds="${ROUNDS:-5}"
tool="$build/arkwell-iso"

[ -x "$tool" ] || { echo "no $tool: build the arkwell-iso target first" >&2; exit 1; }
command -v xorriso >/dev/null || { echo "xorriso is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/arkwell-iso-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
source_file="$work/MyTask.zip"

echo "Creating a ${size_mib} MiB file of random bytes..."
head -c "$((size_mib * 1048576))" /dev/urandom > "$source_file"
cat "$source_file" > /dev/null  # into the page cache for every contender alike

# "wall cpu" seconds of one command (cpu = user + system), its output removed
# and flushed afterwards so that the next run starts from a quiet disk.
measure() {
  local out="$1"; shift
  sync
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" > /dev/null 2>&1
  rm -f "$out"
  sync
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

declare -a cp_wall cp_cpu x_wall x_cpu a_wall a_cpu
for ((i = 1; i <= rounds; i++)); do
  read -r w c < <(measure "$work/copy.zip" cp "$source_file" "$work/copy.zip"); cp_wall+=("$w"); cp_cpu+=("$c")
  read -r w c < <(measure "$work/xorriso.iso" xorriso -as mkisofs -J -quiet -o "$work/xorriso.iso" "$source_file"); x_wall+=("$w"); x_cpu+=("$c")
  read -r w c < <(measure "$work/arkwell.iso" "$tool" "$work/arkwell.iso" "$source_file"); a_wall+=("$w"); a_cpu+=("$c")
  echo "round $i (wall/cpu s): cp ${cp_wall[-1]}/${cp_cpu[-1]}, xorriso ${x_wall[-1]}/${x_cpu[-1]}, arkwell-iso ${a_wall[-1]}/${a_cpu[-1]}"
done

# One more image of each to check that both hold the whole file.
"$tool" "$work/arkwell.iso" "$source_file"
xorriso -as mkisofs -J -quiet -o "$work/xorriso.iso" "$source_file" 2>/dev/null
echo "image sizes: arkwell-iso $(stat -c %s "$work/arkwell.iso") bytes, xorriso $(stat -c %s "$work/xorriso.iso") bytes"

awk -v size="$size_mib" -v rounds="$rounds" \
    -v cb="$(best "${cp_wall[@]}")" -v xb="$(best "${x_wall[@]}")" -v ab="$(best "${a_wall[@]}")" \
    -v cm="$(median "${cp_wall[@]}")" -v xm="$(median "${x_wall[@]}")" -v am="$(median "${a_wall[@]}")" \
    -v xc="$(median "${x_cpu[@]}")" -v ac="$(median "${a_cpu[@]}")" 'BEGIN {
  printf "%d MiB, %d rounds, wall seconds best/median: cp %.3f/%.3f, xorriso -as mkisofs -J %.3f/%.3f, arkwell-iso %.3f/%.3f\n", size, rounds, cb, cm, xb, xm, ab, am
  printf "ratio arkwell-iso / xorriso, wall: best %.2f, median %.2f (target <= 1.0)\n", ab / xb, am / xm
  printf "ratio arkwell-iso / xorriso, cpu (median): %.2f\n", (xc > 0 ? ac / xc : 0)
  printf "ratio arkwell-iso / cp, wall: best %.2f, median %.2f (cp copies in the kernel)\n", ab / cb, am / cm
}'
