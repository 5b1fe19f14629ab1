#!/usr/bin/env bash
# Writes the codec fuzzer's seeds: small files of each format and kind, made by netpbm and
# ImageMagick. The first byte of a seed chooses its use (bit 0 depth image, bit 1 a pipe).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/seeds_codecs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
printf 'P6\n6 4\n255\n' >src.ppm
head -c 72 /dev/urandom >>src.ppm
ppmtopgm src.ppm >src.pgm
seed() { { printf "\\x$(printf %02x "$1")"; cat "$3"; } >"$out/$2"; }
pnmtopng src.pgm >a.png && seed 1 grey.png a.png
pnmtopng src.ppm >a.png && seed 0 palette.png a.png
pnmtopng -force -interlace src.ppm >a.png && seed 3 interlaced.png a.png
convert src.ppm -alpha set -channel A -evaluate set 50% PNG64:a.png && seed 1 rgba16.png a.png
convert src.ppm -alpha set -channel A -evaluate set 50% -interlace PNG PNG64:a.png &&
  seed 1 interlaced16.png a.png
pnmtojpeg src.ppm >a.jpg && seed 0 baseline.jpg a.jpg
pnmtojpeg -progressive -greyscale src.ppm >a.jpg && seed 3 progressive.jpg a.jpg
pamtopnm -plain src.ppm >a.ppm && seed 1 plain.ppm a.ppm
seed 2 raw.pgm src.pgm
printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\001\002\003\004\005\006\007\010' >a.pam
seed 1 alpha.pam a.pam
printf 'P1\n5 2\n10101\n01010\n' >a.pbm && seed 0 plain.pbm a.pbm
