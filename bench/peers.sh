#!/usr/bin/env bash
# Times zeb's processing operations (Google Benchmark, in memory) and the
# tools users would pick instead for the same work (netpbm and ImageMagick's
# convert, whole processes timed with hyperfine) on the same 4000 x 3000
# picture, and prints one Markdown table. Each tool's plain read-and-write of
# the picture is timed too and subtracted, so that the table shows the cost
# of the operation itself.
#
#   bash bench/peers.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Needs: netpbm, imagemagick, hyperfine, python3. RUNS sets the runs per
# peer command (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-5}
mkdir -p "$work"
cmake --build "$build" --target zeb_bench zeb_bench_images -j 2 >/dev/null
"$build/bench/zeb_bench_images" "$work"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)

# name | netpbm command | ImageMagick command (both on bench.ppm, output discarded)
ops=(
  "read+write|pamtopnm bench.ppm|$convert bench.ppm ppm:-"
  "Gray|ppmtopgm bench.ppm|$convert bench.ppm -colorspace Gray ppm:-"
  "Brighten|pamfunc -multiplier=1.2 bench.ppm|$convert bench.ppm -evaluate Multiply 1.2 ppm:-"
  "Normalize|pnmnorm bench.ppm|$convert bench.ppm -normalize ppm:-"
  "Reduce256|pnmquant 256 bench.ppm|$convert bench.ppm +dither -colors 256 ppm:-"
  "Reduce256Dithered|pnmquant -fs 256 bench.ppm|$convert bench.ppm -dither FloydSteinberg -colors 256 ppm:-"
  "Dither|ppmtopgm bench.ppm \\| pamditherbw -floyd|$convert bench.ppm -colorspace Gray -dither FloydSteinberg -monochrome pbm:-"
  "Halftone|ppmtopgm bench.ppm \\| pamditherbw -cluster4|$convert bench.ppm -colorspace Gray -ordered-dither h4x4a pbm:-"
  "Clip|pamcut 1000 750 2000 1500 bench.ppm|$convert bench.ppm -crop 2000x1500+1000+750 ppm:-"
  "Zoom200|pnmenlarge 2 bench.ppm|$convert bench.ppm -sample 200% ppm:-"
  "Zoom50|pamscale -nomix 0.5 bench.ppm|$convert bench.ppm -sample 50% ppm:-"
  "Rotate90|pamflip -cw bench.ppm|$convert bench.ppm -rotate 90 ppm:-"
  "Rotate180|pamflip -r180 bench.ppm|$convert bench.ppm -rotate 180 ppm:-"
  "Smooth|pnmsmooth bench.ppm|$convert bench.ppm -define convolve:scale=! -morphology Convolve Square:1 ppm:-"
  "Merge|pamcomp -xoff=1500 -yoff=1100 overlay.ppm bench.ppm|$convert bench.ppm overlay.ppm -geometry +1500+1100 -composite ppm:-"
)

cd "$work"
"$build/bench/zeb_bench" --benchmark_format=csv --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true >ours.csv 2>/dev/null
: >peers.csv
for row in "${ops[@]}"; do
  IFS='|' read -r name netpbm magick <<<"$row"
  netpbm=${netpbm//\\|/|}
  for tool in netpbm magick; do
    cmd=${!tool}
    hyperfine --style none --runs "$runs" --warmup 1 --export-csv one.csv "$cmd >/dev/null" >/dev/null
    median=$(tail -n 1 one.csv | cut -d, -f4)
    echo "$name,$tool,$median,$cmd" >>peers.csv
  done
done

python3 - ours.csv peers.csv <<'PY'
import csv, sys
ours = {}
for row in csv.reader(open(sys.argv[1])):
    if len(row) < 4 or not row[0].endswith("_median"):
        continue
    name = row[0].rsplit("_", 1)[0]          # e.g. Gray/0/real_time
    op, arg = name.split("/")[0], name.split("/")[1]
    ours[(op, arg)] = float(row[2])         # real time, ms
peers = {}
cmds = {}
for name, tool, median, cmd in csv.reader(open(sys.argv[2])):
    peers[(name, tool)] = float(median) * 1000
    cmds[(name, tool)] = cmd
base = {t: peers[("read+write", t)] for t in ("netpbm", "magick")}
def ms(v):
    return "-" if v is None else ("%.0f" % v if v >= 10 else "%.1f" % v)
print("| operation | zeb, true colour | zeb, 8-bit mapped | netpbm (op only / whole run) | convert (op only / whole run) |")
print("|---|---:|---:|---:|---:|")
print("| copy in memory | %s | %s | - | - |" % (ms(ours.get(("Copy", "0"))), ms(ours.get(("Copy", "1")))))
print("| read + write only | - | - | %s | %s |" % (ms(base["netpbm"]), ms(base["magick"])))
names = ["Gray", "Brighten", "GammaCorrect", "Normalize", "Compress", "Reduce256", "Reduce16",
         "Reduce256Dithered", "ExpandToTrue", "Dither", "Halftone", "Clip", "ClipWithBorder",
         "Zoom200", "Zoom50", "Rotate90", "Rotate180", "Smooth", "Merge"]
for n in names:
    cells = []
    for t in ("netpbm", "magick"):
        if (n, t) in peers:
            whole = peers[(n, t)]
            cells.append("%s / %s" % (ms(max(whole - base[t], 0.0)), ms(whole)))
        else:
            cells.append("-")
    print("| %s | %s | %s | %s | %s |" % (n, ms(ours.get((n, "0"))), ms(ours.get((n, "1"))), *cells))
print()
print("Peer commands:")
for (n, t), c in cmds.items():
    print("- %s, %s: `%s`" % (n, t, c))
PY
