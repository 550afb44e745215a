#!/bin/sh
# Makes the Windows program's icon from the SVG icon: one image for each of
# the sizes Explorer asks for, 16 to 256 pixels, the largest stored as PNG.
# Tools from Debian: rsvg-convert (librsvg2-bin) and icotool (icoutils).
# Usage: make_icon.sh icon.svg out.ico
set -eu
svg=$1
ico=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width=$size --height=$size --format=png --output="$work/$size.png" "$svg"
done
icotool --create --output="$ico.part" \
  "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/128.png" \
  --raw="$work/256.png"
mv "$ico.part" "$ico"
