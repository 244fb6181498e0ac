#!/usr/bin/env bash
# Times zeb's GIF and JPEG decoding against the usual decoders of the same
# files, whole processes side by side with hyperfine:
#   GIF:  zeb_load_file (the registry's gifLoad) against giftopnm (netpbm)
#         and gif2rgb (giflib's own decoder);
#   JPEG: zeb_load_file (jpegLoad, through libjpeg) against djpeg.
# The files are the benchmark pictures (4000 x 3000): the 256-colour one as
# GIF, the true-colour one as JPEG of quality 90. The peers write their
# output to /dev/null; zeb_load_file only decodes.
#
#   bash bench/loaders.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Needs: netpbm, giflib-tools, libjpeg-turbo-progs, hyperfine. RUNS sets the
# runs per command (default 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-10}
mkdir -p "$work"
cmake --build "$build" --target zeb_load_file zeb_bench_images -j 2 >/dev/null
"$build/bench/zeb_bench_images" "$work"
cd "$work"
pamtogif mapped.ppm >bench.gif 2>/dev/null
cjpeg -quality 90 -outfile bench.jpg bench.ppm

# Both decoders must agree before they are timed.
load="$build/bench/zeb_load_file"
"$load" bench.gif -o ours.ppm && giftopnm bench.gif | cmp -s - ours.ppm ||
  { echo "GIF decodes differ" >&2; exit 1; }
"$load" bench.jpg -o ours.ppm && djpeg -pnm bench.jpg | cmp -s - ours.ppm ||
  { echo "JPEG decodes differ" >&2; exit 1; }
rm -f ours.ppm

hyperfine --warmup 2 --runs "$runs" --export-markdown gif.md \
  -n "zeb gifLoad" "$load bench.gif" \
  -n "giftopnm" "giftopnm bench.gif >/dev/null" \
  -n "gif2rgb" "gif2rgb -1 -o /dev/null bench.gif"
hyperfine --warmup 2 --runs "$runs" --export-markdown jpeg.md \
  -n "zeb jpegLoad" "$load bench.jpg" \
  -n "djpeg" "djpeg -pnm -outfile /dev/null bench.jpg"
echo
cat gif.md
echo
cat jpeg.md
