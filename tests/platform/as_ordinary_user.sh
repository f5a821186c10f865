#!/usr/bin/env bash
# Runs a test binary as an ordinary user: the data folder and autostart
# entries must work without root, and file permissions must bind. Already an
# ordinary user: runs it as is. Root: drops to "nobody" with setpriv; when
# that user cannot reach the binary (a build under a private home), the test
# is skipped (exit 77) rather than failed.
set -u
binary="$1"
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$binary" "$@"
fi
if ! command -v setpriv >/dev/null; then
  echo "setpriv is missing: cannot drop to an ordinary user" >&2
  exit 77
fi
drop=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env)
if ! "${drop[@]}" test -x "$binary"; then
  echo "user nobody cannot run $binary: skipped" >&2
  exit 77
fi
# A private temporary folder the ordinary user owns; the test's own
# environment variables point into it.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
chown nobody:nogroup "$scratch"
"${drop[@]}" env HOME="$scratch" TMPDIR="$scratch" XDG_RUNTIME_DIR= QT_QPA_PLATFORM=offscreen \
  "$binary" "$@"
