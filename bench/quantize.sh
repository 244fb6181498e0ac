#!/usr/bin/env bash
# Colour reduction side by side: for each picture and each number of colours,
# the PSNR (in dB, of the whole RGB picture, from pnmpsnr) and the time
# (user + system seconds, the median of RUNS runs, pnmquant's of one) of
# `zebconvert -colors N`, `pnmquant N`
# and ImageMagick's `convert -colors N`, and zebconvert's speed against
# ImageMagick. Prints a Markdown table.
#
#   bash bench/quantize.sh [build folder] [work folder] [picture.ppm ...]
#
# Without pictures it uses the 4000 x 3000 benchmark photo (made by
# zeb_bench_images, which needs a build configured with -DZEB_BENCH=ON) and
# samples/rainbow.ppm. COLORS sets the counts (default "16 64 256").
# Needs: netpbm, imagemagick, python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
shift $(($# < 2 ? $# : 2))
mkdir -p "$work"
zc="$build/zebconvert"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
pictures=("$@")
if [ ${#pictures[@]} -eq 0 ]; then
  if [ -x "$build/bench/zeb_bench_images" ]; then
    [ -f "$work/bench.ppm" ] || (cd "$work" && "$build/bench/zeb_bench_images" . >/dev/null)
    pictures+=("$work/bench.ppm")
  fi
  pictures+=("$root/samples/rainbow.ppm")
fi

# Seconds of user and system time of a run, its output to $1: the median of
# RUNS runs (default 5), as the system time of faulting in a picture moves
# from run to run on a shared machine; ONCE=1 before the command times one
# run (pnmquant takes minutes).
seconds() {
  local out=$1 n=${RUNS:-5} i
  shift
  if [ "$1" = ONCE=1 ]; then
    n=1
    shift
  fi
  for ((i = 0; i < n; i++)); do
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$out" 2>/dev/null
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/time"
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }'
}

# PSNR of the whole picture (the mean squared error over the three
# components), as pnmpsnr -rgb prints it per component.
psnr() {
  pnmpsnr -rgb "$1" "$2" 2>&1 | python3 -c '
import re, sys
db = [float(x) for x in re.findall(r"(-?[0-9.]+) dB", sys.stdin.read())]
mse = sum(10 ** (-d / 10) for d in db) / len(db) if db else 0
print("%.2f" % (10 * __import__("math").log10(1 / mse)) if mse else "inf")'
}

echo "| picture | colours | zebconvert dB | pnmquant dB | ImageMagick dB | zebconvert s | pnmquant s | ImageMagick s | speed against ImageMagick |"
echo "|---|---|---|---|---|---|---|---|---|"
for picture in "${pictures[@]}"; do
  for n in ${COLORS:-16 64 256}; do
    tz=$(seconds "$work/z.ppm" "$zc" -colors "$n" "$picture")
    tq=$(seconds "$work/q.ppm" ONCE=1 pnmquant "$n" "$picture")
    tm=$(seconds "$work/m.ppm" "$convert" "$picture" -colors "$n" ppm:-)
    speed=$(awk -v z="$tz" -v m="$tm" 'BEGIN { printf (z > 0 ? "%.1fx" : "-"), m / z }')
    echo "| $(basename "$picture") | $n | $(psnr "$picture" "$work/z.ppm") | $(psnr "$picture" "$work/q.ppm") |" \
      "$(psnr "$picture" "$work/m.ppm") | $tz | $tq | $tm | $speed |"
  done
done
