#!/usr/bin/env bash
# Builds Arkwell in build/, installs it and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
arkwell_install_deps build

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DARKWELL_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"

if [ "$(id -u)" -eq 0 ]; then prefix=/opt/arkwell; else prefix="$HOME/.local/opt/arkwell"; fi
cmake --install build --prefix "$prefix" >/dev/null
echo "Arkwell is installed in $prefix; its tasks, settings and log live in $prefix/bin."

# A menu entry for the desktop, pointing at the installed program.
if [ "$(id -u)" -eq 0 ]; then apps=/usr/share/applications; else apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"; fi
mkdir -p "$apps"
cat > "$apps/arkwell.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Arkwell
Comment=Резервное копирование по расписанию
Exec="$prefix/bin/arkwell"
Icon=$prefix/share/icons/arkwell.svg
Terminal=false
StartupWMClass=arkwell
Categories=Utility;Archiving;
DESKTOP

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Arkwell on the offscreen platform; the scheduler runs, the window is not shown."
  echo "Stop it with Ctrl+C."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$prefix/bin/arkwell"
