#!/usr/bin/env bash
# Builds Arkwell in build/, installs it and starts it.
#   ./run.sh              build, install into /opt/arkwell (root) or
#                         ~/.local/opt/arkwell, add the menu entry, start
#   ./run.sh --uninstall  remove what ./run.sh installed (the program and its
#                         menu entry); the users' data and autostart entries stay
set -euo pipefail
cd "$(dirname "$0")"

if [ "$(id -u)" -eq 0 ]; then
  prefix=/opt/arkwell
  apps=/usr/local/share/applications
else
  prefix="$HOME/.local/opt/arkwell"
  apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
fi
# The menu entry of this install has a name of its own: the Debian package's
# arkwell.desktop stays visible beside it, never hidden by it.
entry="$apps/arkwell-local.desktop"

# Earlier versions of this script wrote arkwell.desktop, which hid the
# package's entry; it goes when it names the program of this install.
remove_earlier_entry() {
  local earlier="$apps/arkwell.desktop"
  if [ -f "$earlier" ] && grep -qF "$prefix/bin/arkwell" "$earlier"; then
    rm -f "$earlier"
  fi
}

if [ "${1:-}" = "--uninstall" ]; then
  printf '==> %s\n' "Removing what ./run.sh installed"
  if [ -e "$prefix" ]; then
    # Only a folder this script filled: it holds the program and nothing else of ours.
    if [ -x "$prefix/bin/arkwell" ]; then
      rm -rf "$prefix"
      echo "    removed $prefix"
    else
      echo "    $prefix does not hold an Arkwell installed by ./run.sh; left as it is" >&2
    fi
  fi
  if [ -f "$entry" ]; then
    rm -f "$entry"
    echo "    removed $entry"
  fi
  remove_earlier_entry
  data="${ARKWELL_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/arkwell}"
  echo "    kept: your tasks, settings and log in $data"
  echo "    kept: your autostart entry, if any (untick \"Запускать при входе в систему\" to remove it)"
  exit 0
fi
if [ $# -ne 0 ]; then
  echo "usage: $0 [--uninstall]" >&2
  exit 2
fi

source tools/deps.sh
arkwell_install_deps build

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
cmake --build build -j"$(nproc)" --target arkwell arkwell-package-files 2>&1 | tee -a "$log" |
  grep --line-buffered -E '^\[ *[0-9]+%\] (Linking|Built target)|error' | sed -u 's/^/    /'
built="${PIPESTATUS[0]}"
set -e -o pipefail
[ "$built" -eq 0 ] || { echo "The build failed; $log has all of its output." >&2; exit 1; }
arkwell_step "Installing into $prefix"
quietly cmake --install build --prefix "$prefix"

# The menu entry the install wrote names the installed program; the desktop
# reads it from the applications folder of the user (or of the machine).
mkdir -p "$apps"
cp "$prefix/share/applications/arkwell.desktop" "$entry"
remove_earlier_entry
arkwell_step "Menu entry \"Arkwell\" written to $entry"

data="${ARKWELL_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/arkwell}"
echo "    program: $prefix/bin/arkwell"
echo "    your tasks, settings and log: $data"
echo "    to remove the program and its menu entry: ./run.sh --uninstall"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Arkwell on the offscreen platform; the scheduler runs, the window is not shown."
  echo "Stop it with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi
arkwell_step "Starting Arkwell"
exec "$prefix/bin/arkwell"
