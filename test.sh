#!/usr/bin/env bash
# Builds Arkwell with its tests and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
arkwell_install_deps test

jobs="$(nproc)"
arkwell_step "Configuring the build in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARKWELL_BUILD_TESTS=ON >/dev/null
arkwell_step "Building the program, the tools and the tests with $jobs jobs"
cmake --build build -j"$jobs"
# s3rver, the object storage server the S3 tests talk to, at a pinned
# version from npm, into a folder of the build.
arkwell_step "Installing s3rver 3.7.1 from npm into build/s3rver"
if [ ! -x build/s3rver/node_modules/.bin/s3rver ]; then
  mkdir -p build/s3rver
  if ! npm install --no-audit --no-fund --prefix build/s3rver s3rver@3.7.1 >build/s3rver/npm.log 2>&1; then
    echo "Installing s3rver failed; the end of npm's output (build/s3rver/npm.log has all of it):" >&2
    tail -n 40 build/s3rver/npm.log >&2
    exit 1
  fi
fi
arkwell_step "Running the tests"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)

# The plain libraries (archive writer, disc image) once more under
# AddressSanitizer and UndefinedBehaviorSanitizer: they parse untrusted files.
arkwell_step "Building the plain libraries with the sanitizers in build-asan/"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DARKWELL_PLAIN_ONLY=ON -DARKWELL_SANITIZE=ON -DARKWELL_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
arkwell_step "Running their tests under the sanitizers"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900)

# The disc write engine's two threads and the block queue, the archive
# writer's compressing threads (and its AES keys derived ahead in
# batches) and the restore's workers, under
# ThreadSanitizer: only the tests that burn, write or extract on several
# threads, kept short.
arkwell_step "Building the threaded tests with ThreadSanitizer in build-tsan/"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARKWELL_PLAIN_ONLY=ON -DARKWELL_TSAN=ON -DARKWELL_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target write_engine_test zip_parallel_test zip_consistency_test \
  zip_restore_peers_test zip_aes_test arkwell-zip
arkwell_step "Running them under ThreadSanitizer"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs" --timeout 900 \
  -R "BurnTest|BlockQueue|EveryDiscKind|ZipParallelTest|LargeEncryptedEntry|DamageAmongEncrypted|ZipThreadCountTest.*/(Fastest( |$)|NormalWithPassword)|ZipRestorePeersTest.*/(ArkwellWithPassword|InfoZipStreamed)|ZipAesTest\.(KeysDerivedAhead|SameBytesFrom)")
arkwell_step "All tests passed"
