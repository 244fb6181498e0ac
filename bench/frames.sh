#!/usr/bin/env bash
# Times the decoding of an animation's frames, whole processes side by side
# with hyperfine: zeb_frames (openFrames, every frame composed on the
# canvas, one pass) against ImageMagick's `convert FILE -coalesce null:`
# (every frame read and composed, nothing written), and for the same frames
# as WebP and JPEG XL against `convert` and `djxl` (one thread, no output
# file: it decodes every frame and discards it).
#
# The animation: 1000 x 1000, 50 frames, a picture of 256 colours sliding
# 20 pixels a frame, written by ImageMagick as GIF (whole frames, a table
# each), then by gif2webp (lossy) and cjxl (lossy, effort 3).
#
#   bash bench/frames.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Needs imagemagick, webp, libjxl-tools, hyperfine, python3. RUNS sets the
# runs per command (default 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-10}
mkdir -p "$work"
cmake --build "$build" --target zeb_frames -j 2 >/dev/null
cd "$work"
magick=/usr/bin/convert
frames="$build/bench/zeb_frames"

if [ ! -f anim.gif ]; then
  "$magick" -size 1000x1000 -seed 7 plasma:fractal -colors 256 base.png
  args=()
  for i in $(seq 0 49); do args+=("(" base.png -roll "+$((i * 20))+0" ")"); done
  "$magick" -delay 4 "${args[@]}" -loop 0 anim.gif
  gif2webp -quiet -lossy anim.gif -o anim.webp
  cjxl -e 3 -d 1 anim.gif anim.jxl >/dev/null 2>&1
fi

# The GIF frames must agree with ImageMagick's before they are timed.
rm -f ours-*.ppm theirs-*.ppm
"$frames" anim.gif -o ours
"$magick" anim.gif -coalesce theirs-%d.ppm
for i in $(seq 0 49); do
  cmp -s "ours-$i.ppm" "theirs-$i.ppm" || { echo "GIF frame $i differs" >&2; exit 1; }
done
rm -f ours-*.ppm theirs-*.ppm

hyperfine -N --warmup 2 --runs "$runs" --export-markdown gif.md \
  -n "zeb frames (GIF)" "$frames anim.gif" \
  -n "convert -coalesce (GIF)" "$magick anim.gif -coalesce null:"
hyperfine -N --warmup 1 --runs "$runs" --export-markdown webp.md \
  -n "zeb frames (WebP)" "$frames anim.webp" \
  -n "convert -coalesce (WebP)" "$magick anim.webp -coalesce null:"
hyperfine -N --warmup 1 --runs "$runs" --export-markdown jxl.md \
  -n "zeb frames (JPEG XL)" "$frames anim.jxl" \
  -n "djxl (JPEG XL)" "djxl anim.jxl --quiet --num_threads=1"
ls -l anim.gif anim.webp anim.jxl
for f in gif webp jxl; do echo; cat $f.md; done
