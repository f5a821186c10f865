#!/usr/bin/env bash
# Installs the Debian packages Arkwell needs. Sourced by run.sh and test.sh.
#   arkwell_install_deps build   -> what building and running needs
#   arkwell_install_deps test    -> that, plus the real peers the tests talk to

ARKWELL_BUILD_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  libcurl4-openssl-dev zlib1g-dev libsodium-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  fonts-dejavu-core
)
ARKWELL_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  unzip zip p7zip-full python3
  xorriso genisoimage udftools libarchive-tools
  python3-pyftpdlib python3-aiosmtpd openssl
  xvfb xauth time
  cdrskin growisofs
)

arkwell_install_deps() {
  local wanted=("${ARKWELL_BUILD_PACKAGES[@]}")
  [ "${1:-build}" = test ] && wanted+=("${ARKWELL_TEST_PACKAGES[@]}")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Arkwell needs these Debian packages. Install them as root, then run this again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
