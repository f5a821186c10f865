#!/usr/bin/env bash
# Builds Arkwell in build/, installs it and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
arkwell_install_deps build

if [ "$(id -u)" -eq 0 ]; then prefix=/opt/arkwell; else prefix="$HOME/.local/opt/arkwell"; fi
mkdir -p build
log="$PWD/build/run.log"
: >"$log"

# The output of each step goes to build/run.log; on failure its end is shown.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "Failed: $*" >&2
    echo "The end of its output ($log has all of it):" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

arkwell_step "Configuring the build (details in build/run.log)"
quietly cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DARKWELL_BUILD_TESTS=OFF
arkwell_step "Building with $(nproc) jobs; a first build takes a few minutes"
# Only the finished parts and any error reach the screen; all of it the log.
set +e +o pipefail
cmake --build build -j"$(nproc)" --target arkwell 2>&1 | tee -a "$log" |
  grep --line-buffered -E '^\[ *[0-9]+%\] (Linking|Built target)|error' | sed 's/^/    /'
built="${PIPESTATUS[0]}"
set -e -o pipefail
[ "$built" -eq 0 ] || { echo "The build failed; $log has all of its output." >&2; exit 1; }
arkwell_step "Installing into $prefix"
quietly cmake --install build --prefix "$prefix"

# The menu entry the install wrote names the installed program; the desktop
# reads it from the applications folder of the user (or of the machine).
if [ "$(id -u)" -eq 0 ]; then apps=/usr/local/share/applications; else apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"; fi
mkdir -p "$apps"
cp "$prefix/share/applications/arkwell.desktop" "$apps/arkwell.desktop"
arkwell_step "Menu entry \"Arkwell\" written to $apps"

data="${ARKWELL_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/arkwell}"
echo "    program: $prefix/bin/arkwell"
echo "    your tasks, settings and log: $data"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Arkwell on the offscreen platform; the scheduler runs, the window is not shown."
  echo "Stop it with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi
arkwell_step "Starting Arkwell"
exec "$prefix/bin/arkwell"
