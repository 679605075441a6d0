#!/bin/sh
# Renders the application icons from icon.svg (needs ImageMagick's convert).
set -e
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  convert -background none -density 300 icon.svg -resize ${size}x${size} -strip png32:${size}x${size}.png
done
cp 256x256.png 128x128@2x.png
convert 16x16.png 24x24.png 32x32.png 48x48.png 64x64.png 256x256.png icon.ico
