#!/usr/bin/env bash
# Draws the README's pictures of "Maps from Tiled": our own feature maps
# (tests/data/tiled_features, from tools/make_tiled_features.py) of an isometric,
# a staggered and a hexagonal map, each drawn by `quarrow render` (left) and by
# Tiled's tmxrasterizer (right), at scale 2, over a grey ground.
# Needs the build (build/bin/quarrow), Debian's tiled and ImageMagick:
#     bash tools/make_tiled_pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
quarrow="$build/bin/quarrow"
[ -x "$quarrow" ] || { echo "make_tiled_pictures: $quarrow is not built" >&2; exit 2; }
command -v tmxrasterizer >/dev/null || { echo "make_tiled_pictures: tmxrasterizer is not installed (apt-get install tiled)" >&2; exit 2; }
command -v convert >/dev/null || { echo "make_tiled_pictures: ImageMagick's convert is not installed" >&2; exit 2; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p docs/tiled
for map in isometric staggered_x_odd hexagonal_y_odd; do
  "$quarrow" render "$map.tmx" --resources tests/data/tiled_features --scale 2 --out "$scratch/ours.png" >/dev/null
  QT_QPA_PLATFORM=offscreen tmxrasterizer --no-smoothing --scale 2 "tests/data/tiled_features/$map.tmx" \
    "$scratch/tiled.png" >/dev/null 2>&1
  convert \( "$scratch/ours.png" -background '#808080' -alpha remove \) \
    \( -size 16x1 xc:white \) \
    \( "$scratch/tiled.png" -background '#808080' -alpha remove \) \
    -background white -gravity center +append -strip "docs/tiled/$map.png"
  echo "docs/tiled/$map.png"
done
