#!/usr/bin/env bash
# The README's pictures of the two methods: one depth map (a sphere and a thin bar before a
# wall, 16 bits), the sample pattern, each method once. Run with the built
# program and the sample pattern:
#   docs/make_pictures.sh build/test/orbel3d build/test/samples/MUSTER/MUSTER.PCX
set -euo pipefail
orbel3d=$1 pattern=$2
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The depth map as 16-bit PGM for the program and as 8-bit PNG to look at.
python3 - "$tmp/depth.pgm" "$here/depth.png" <<'PY'
import math, struct, sys, zlib
w, h = 320, 160
levels = []
for y in range(h):
    for x in range(w):
        v = 12000
        u = ((x - 130) ** 2 + (y - 80) ** 2) / 60.0 ** 2
        if u < 1:
            v = 12000 + int(53535 * math.sqrt(1 - u))
        if 232 <= x < 240 and 25 <= y < 135:
            v = 65535
        levels.append(v)
open(sys.argv[1], "wb").write(b"P5\n%d %d\n65535\n" % (w, h) +
                              b"".join(struct.pack(">H", v) for v in levels))
raw = b"".join(b"\0" + bytes(v >> 8 for v in levels[y * w:(y + 1) * w]) for y in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" +
                              chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
PY
for method in classic relief; do
  flag=$([ $method = classic ] && echo --classic || true)
  "$orbel3d" $flag --depth "$tmp/depth.pgm" --pattern "$pattern" --guides \
    --output "$here/$method.png"
done
