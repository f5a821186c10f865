#!/usr/bin/env bash
# Installs the Debian packages Arkwell needs. Sourced by run.sh and test.sh.
#   arkwell_install_deps build   -> what building and running needs
#   arkwell_install_deps test    -> that, plus the real peers the tests talk to
# The package manager's own output goes to a log file; it is shown only when
# something fails.

ARKWELL_BUILD_PACKAGES=(
  build-essential cmake pkg-config dpkg-dev
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  qt6-translations-l10n
  libcurl4-openssl-dev zlib1g-dev libsodium-dev libssl-dev libisal-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  fonts-dejavu-core
)
ARKWELL_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip zip p7zip-full python3
  xorriso genisoimage udftools libarchive-tools
  python3-pyftpdlib python3-aiosmtpd openssl
  openssh-server openssh-client apache2 vsftpd db-util nodejs npm
  ffmpeg
  xvfb xauth time
  cdrskin growisofs
  dbus-daemon lintian desktop-file-utils
)

# One line a person can follow: "==> what happens now".
arkwell_step() { printf '==> %s\n' "$*"; }

arkwell_install_deps() {
  local wanted=("${ARKWELL_BUILD_PACKAGES[@]}")
  [ "${1:-build}" = test ] && wanted+=("${ARKWELL_TEST_PACKAGES[@]}")
  local missing=()
  local p
  arkwell_step "Checking the Debian packages Arkwell needs"
  # A package counts as present when it is installed or when an installed
  # package provides it (Node.js from its own repository provides npm and
  # conflicts with Debian's).
  local provided
  provided="$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null | grep '^install ok installed|' | cut -d'|' -f2 |
    tr ',' '\n' | sed 's/ *(.*//; s/^ *//')"
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      grep -qx -- "$p" <<<"$provided" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "    all ${#wanted[@]} packages are installed"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Arkwell needs these Debian packages. Install them as root, then run this again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  local log="${ARKWELL_APT_LOG:-${TMPDIR:-/tmp}/arkwell-apt.log}"
  : > "$log"
  export DEBIAN_FRONTEND=noninteractive
  arkwell_step "Updating the package lists (details in $log)"
  if ! apt-get update >>"$log" 2>&1; then
    echo "apt-get update failed; the end of its output ($log has all of it):" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
  arkwell_step "Installing ${#missing[@]} packages: ${missing[*]}"
  echo "    this can take a few minutes; details in $log"
  if ! apt-get install -y --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    echo "Installing the packages failed; the end of the package manager's output ($log has all of it):" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
  echo "    done"
}
