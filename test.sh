#!/usr/bin/env bash
# Builds Arkwell with its tests and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
arkwell_install_deps test

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARKWELL_BUILD_TESTS=ON
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)

# The plain libraries (archive writer, disc image) once more under
# AddressSanitizer and UndefinedBehaviorSanitizer: they parse untrusted files.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DARKWELL_PLAIN_ONLY=ON -DARKWELL_SANITIZE=ON -DARKWELL_BUILD_TESTS=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900)

# The disc write engine's two threads and the block queue under ThreadSanitizer:
# only the tests that burn, kept short.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARKWELL_PLAIN_ONLY=ON -DARKWELL_TSAN=ON -DARKWELL_BUILD_TESTS=ON
cmake --build build-tsan -j"$jobs" --target write_engine_test
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs" --timeout 900 -R "BurnTest|BlockQueue")
