#!/usr/bin/env bash
# Installs what is missing, builds, and starts ORBEL-3D in demo/ with sample pictures.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_missing "${BUILD_PACKAGES[@]}"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORBEL_TESTS=OFF -DORBEL_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

# The working directory: the three folders the program needs, with the samples.
mkdir -p demo/MUSTER demo/TIEFE demo/ORBEL
if [ -d build/release/samples ]; then
  for f in build/release/samples/MUSTER/*; do [ -e "demo/MUSTER/$(basename "$f")" ] || cp "$f" demo/MUSTER/; done
  for f in build/release/samples/TIEFE/*; do [ -e "demo/TIEFE/$(basename "$f")" ] || cp "$f" demo/TIEFE/; done
fi
cd demo
exec ../build/release/orbel3d
