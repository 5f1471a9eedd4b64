#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (packaging/linux/icons/). The PNGs are
# kept in the repository so that building needs no SVG renderer; run this after changing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail

icons=$(cd "$(dirname "$0")/../packaging/linux/icons" && pwd)
svg=$icons/org.quillhorn1.quillhorn1.svg

for size in 16 24 32 48 64 128 256 512; do
    mkdir -p "$icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$icons/${size}x${size}/org.quillhorn1.quillhorn1.png"
done
echo "render-icons: PNGs written under $icons"
