#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and inspects it as
# a packager would: its name, its files, its menu entry, its dependencies;
# then unpacks it into a throwaway root and starts the program from there.
#   package_test.sh <build folder> <version>
set -u
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

arch="$(dpkg --print-architecture)"
deb="$work/arkwell_${version}_${arch}.deb"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
[ -f "$deb" ] || { ls "$work" >&2; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }

# Fields.
[ "$(dpkg-deb -f "$deb" Package)" = arkwell ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The libraries the program links (found by dpkg-shlibdeps) and what it only
# loads at run time.
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 \
              libqt6svg6 libcurl4 libsodium23 zlib1g libisal2 libssl3 qt6-translations-l10n \
              gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$needed" || fail "Depends lacks $needed"
done

# One line of description, then the long one: no list separator of the build
# system may show through.
dpkg-deb -f "$deb" Description | grep -qF ';' && fail "the description holds a stray ';'"

# Files: exactly the program's, nothing of the tests or tools.
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)"
expected="$(
  printf '%s\n' ./usr/bin/arkwell ./usr/share/applications/arkwell.desktop \
    ./usr/share/arkwell/Help.html ./usr/share/icons/hicolor/scalable/apps/arkwell.svg \
    ./usr/share/man/man1/arkwell.1.gz ./usr/share/doc/arkwell/copyright \
    ./usr/share/doc/arkwell/changelog.gz
  for size in 16 22 24 32 48 64 128 256; do
    printf './usr/share/icons/hicolor/%sx%s/apps/arkwell.png\n' "$size" "$size"
  done | sort
)"
expected="$(sort <<<"$expected")"
[ "$files" = "$expected" ] || fail "files differ:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"

root="$work/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/arkwell.desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Name=Arkwell' 'Exec="/usr/bin/arkwell"' \
            'Icon=arkwell' 'Terminal=false'; do
  grep -qxF "$line" "$entry" || fail "menu entry lacks: $line"
done
grep -q '^Keywords=.*backup;.*резервное копирование;' "$entry" || fail "menu entry lacks its Keywords"
# Each PNG is the size its folder says.
for size in 16 22 24 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/arkwell.png"
  file "$png" | grep -q "PNG image data, $size x $size," || fail "icon $png: $(file -b "$png")"
done
# The manual page reads without complaint and says what it must.
man_text="$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/arkwell.1.gz" 2>"$work/man.err")"
[ -s "$work/man.err" ] && { cat "$work/man.err" >&2; fail "the manual page has warnings"; }
for needed in 'arkwell - scheduled backups' ARKWELL_HOME ARKWELL_EMULATED_RECORDERS \
              ARKWELL_EMULATED_WRITE_KIBS .local/share/arkwell; do
  grep -qF -- "$needed" <<<"$man_text" || fail "the manual page does not mention $needed"
done
zcat "$root/usr/share/doc/arkwell/changelog.gz" | head -n 1 | grep -q "^arkwell ($version) " ||
  fail "the changelog does not start with this version"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
file "$root/usr/bin/arkwell" | grep -qE 'ELF 64-bit.*(pie )?executable' || fail "program is no executable"
file "$root/usr/bin/arkwell" | grep -q 'not stripped' && fail "program is not stripped"

# Debian's own checks, at their default level: no error, no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
  cat "$work/lintian.log"
fi

# apt would find every dependency on this system's archive.
if command -v apt-get >/dev/null; then
  apt-get install -s -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install it"; }
fi

# The unpacked program starts, finds its help beside it and keeps its data in
# the data folder it is given, then ends on SIGTERM as at logout.
home="$work/home"
mkdir -p "$home"
printf '[Settings]\r\nLogSave=1\r\n' >"$home/settings.ini"
[ -f "$root/usr/bin/../share/arkwell/Help.html" ] || fail "help not beside the program"
ARKWELL_HOME="$home" XDG_CONFIG_HOME="$work/config" ARKWELL_AUTOSTART_DIR="$work/autostart" \
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/arkwell" >"$work/program.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ -e "$home/.arkwell.lock" ] && break
  sleep 0.1
done
# The lock is taken before the signal handlers are in place; leave it time.
sleep 2
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "program ended with $status"; }
iconv -f CP1251 -t UTF-8 "$home/Log.txt" 2>/dev/null | grep -q ' -> Программа запущена' ||
  fail "the unpacked program did not log its start"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") is sound"
