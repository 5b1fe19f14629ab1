#!/usr/bin/env bash
# Installs what is missing, builds, and starts ORBEL-3D in demo/ with sample pictures.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_missing "${BUILD_PACKAGES[@]}"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORBEL_TESTS=OFF -DORBEL_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

# The working directory: the three folders the program needs, with the samples; what is
# there already stays.
build/release/orbel3d --init demo
cd demo
# The screen needs UTF-8 for its umlauts and frames; a fresh container often has no locale set.
if ! locale charmap 2>/dev/null | grep -qi "utf-\?8" && locale -a 2>/dev/null | grep -qix "c.utf-\?8"; then
  export LC_ALL=C.UTF-8
fi
exec ../build/release/orbel3d
