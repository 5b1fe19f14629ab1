#!/usr/bin/env bash
# Installs what is missing, builds a normal and a sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs="$(nproc)"
status=0

# Every source file keeps the project's format (as clang-format 14 lays it out; another
# version formats some constructs differently, so it only reports).
if command -v clang-format >/dev/null && clang-format --version | grep -q "version 14\."; then
  unformatted=$(git ls-files '*.cpp' '*.h' 2>/dev/null | xargs -r clang-format --dry-run 2>&1 | grep -c "warning:" || true)
  if [ "$unformatted" != "0" ]; then
    echo "clang-format: $unformatted places differ from .clang-format"; status=1
  fi
fi

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"
(cd build/test && ctest --output-on-failure -j"$jobs") || status=1

# The Debian packages of that build: lintian, and apt in a bare chroot (about 30 seconds,
# two minutes more the first time). ORBEL_SKIP_PACKAGE=1 leaves it out, except under CI.
if [ -z "${ORBEL_SKIP_PACKAGE:-}" ] || [ "${CI:-}" = true ]; then
  tests/package/run.sh build/test || status=1
fi

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DORBEL_SANITIZE=ON -DORBEL_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs") || status=1

# The PCX reader, then every decoder of the codecs, against arbitrary bytes: about 40
# seconds each.
if [ -f tests/fuzz/CMakeLists.txt ]; then
  CXX=clang++ cmake -S tests/fuzz -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/fuzz -j"$jobs"
  mkdir -p build/fuzz/corpus
  build/fuzz/fuzz_pcx -max_total_time="${FUZZ_SECONDS:-40}" -max_len=4096 -timeout=10 \
    build/fuzz/corpus tests/fuzz/seeds >build/fuzz/fuzz.log 2>&1 || { tail -40 build/fuzz/fuzz.log; status=1; }
  grep -E "^Done|stat::number_of_executed_units" build/fuzz/fuzz.log | tail -1 || true
  mkdir -p build/fuzz/corpus_codecs
  build/fuzz/fuzz_codecs -max_total_time="${FUZZ_SECONDS:-40}" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 build/fuzz/corpus_codecs tests/fuzz/seeds_codecs tests/fuzz/seeds \
    >build/fuzz/fuzz_codecs.log 2>&1 || { tail -40 build/fuzz/fuzz_codecs.log; status=1; }
  grep -E "^Done|stat::number_of_executed_units" build/fuzz/fuzz_codecs.log | tail -1 || true
fi

if [ "$status" -eq 0 ]; then echo "All tests passed."; else echo "Some tests FAILED."; fi
exit "$status"
