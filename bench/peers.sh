#!/usr/bin/env bash
# Times zeb's processing operations and the tools users would pick instead
# for the same work (netpbm, ImageMagick's convert) on the same 4000 x 3000
# picture, in one run, and prints a Markdown table:
#  - zeb in memory: Google Benchmark (zeb_bench), median of 3 x 20 runs, on
#    the true-colour picture and on its 8-bit colour-mapped version;
#  - whole runs (read the PPM, operate, write the result to /dev/null) of
#    zebconvert, the netpbm command and the convert command, timed with
#    hyperfine (median); each tool's plain read-and-write of the picture is
#    timed too, and "op" is the whole run less that.
#
#   bash bench/peers.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Needs netpbm, imagemagick, hyperfine and python3. RUNS sets the runs per
# whole-run command (default 5, after one warm-up run; pnmquant runs once).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-5}
mkdir -p "$work"
cmake --build "$build" --target zeb_bench zeb_bench_images zebconvert -j 2 >/dev/null
"$build/bench/zeb_bench_images" "$work"
run="$build/zebconvert"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)

# name | zebconvert options | netpbm command | ImageMagick command; all read
# bench.ppm. Merging takes two images, which zebconvert does not: that row
# has no whole run of zeb's.
ops=(
  "read+write||pamtopnm bench.ppm|$convert bench.ppm ppm:-"
  "Gray|-gray|ppmtopgm bench.ppm|$convert bench.ppm -colorspace Gray ppm:-"
  "Brighten|-brighten 120|pamfunc -multiplier=1.2 bench.ppm|$convert bench.ppm -evaluate Multiply 1.2 ppm:-"
  "Normalize|-normalize|pnmnorm bench.ppm|$convert bench.ppm -normalize ppm:-"
  "Reduce256|-colors 256|pnmquant 256 bench.ppm|$convert bench.ppm +dither -colors 256 ppm:-"
  "Reduce256Dithered|-colors 256 -colordither|pnmquant -fs 256 bench.ppm|$convert bench.ppm -dither FloydSteinberg -colors 256 ppm:-"
  "Dither|-dither|ppmtopgm bench.ppm ^ pamditherbw -floyd|$convert bench.ppm -colorspace Gray -dither FloydSteinberg -monochrome pbm:-"
  "Halftone|-halftone|ppmtopgm bench.ppm ^ pamditherbw -cluster4|$convert bench.ppm -colorspace Gray -ordered-dither h4x4a pbm:-"
  "Clip|-clip 1000,750,2000,1500|pamcut 1000 750 2000 1500 bench.ppm|$convert bench.ppm -crop 2000x1500+1000+750 ppm:-"
  "Zoom200|-zoom 200|pnmenlarge 2 bench.ppm|$convert bench.ppm -sample 200% ppm:-"
  "Zoom50|-zoom 50|pamscale -nomix 0.5 bench.ppm|$convert bench.ppm -sample 50% ppm:-"
  "Rotate90|-rotate 90|pamflip -cw bench.ppm|$convert bench.ppm -rotate 90 ppm:-"
  "Rotate180|-rotate 180|pamflip -r180 bench.ppm|$convert bench.ppm -rotate 180 ppm:-"
  "Smooth|-smooth|pnmsmooth bench.ppm|$convert bench.ppm -define convolve:scale=! -morphology Convolve Square:1 ppm:-"
  "Merge||pamcomp -xoff=1500 -yoff=1100 overlay.ppm bench.ppm|$convert bench.ppm overlay.ppm -geometry +1500+1100 -composite ppm:-"
)

cd "$work"
if [ -z "${TABLE_ONLY:-}" ]; then  # TABLE_ONLY=1 prints the table of an earlier run again
"$build/bench/zeb_bench" --benchmark_format=csv --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true >ours.csv 2>/dev/null
: >whole.csv
for row in "${ops[@]}"; do
  IFS='|' read -r name options netpbm magick <<<"$row"
  netpbm=${netpbm//^/|}  # a pipe inside a field
  tools="zeb netpbm magick"
  [ "$name" = Merge ] && tools="netpbm magick"
  zeb="$run $options bench.ppm"
  for tool in $tools; do
    cmd=${!tool}
    # pnmquant takes minutes a run on this picture: it is timed once.
    n=$runs warm=1
    case $cmd in pnmquant*) n=1 warm=0 ;; esac
    hyperfine --style none --runs "$n" --warmup "$warm" --export-csv one.csv -n run "$cmd >/dev/null" \
      >/dev/null 2>&1
    median=$(tail -n 1 one.csv | cut -d, -f4)
    echo "$name,$tool,$median,\"$cmd\"" >>whole.csv
  done
done
fi

python3 - ours.csv whole.csv "$run" <<'PY'
import csv, sys
ours = {}
for row in csv.reader(open(sys.argv[1])):
    if len(row) < 4 or not row[0].endswith("_median"):
        continue
    parts = row[0].split("/")
    ours[(parts[0], parts[1])] = float(row[2])  # real time, ms
whole, cmds = {}, {}
for name, tool, median, cmd in csv.reader(open(sys.argv[2])):
    whole[(name, tool)] = float(median) * 1000
    cmds[(name, tool)] = cmd
tools = ("zeb", "netpbm", "magick")
base = {t: whole[("read+write", t)] for t in tools}
def ms(v):
    return "-" if v is None else ("%.0f" % v if v >= 10 else "%.2g" % v)
def cell(n, t):
    if (n, t) not in whole:
        return "-"
    w = whole[(n, t)]
    op = w - base[t]
    return "%s (%s)" % (ms(op) if op > 0 else "~0", ms(w))
print("Times in milliseconds; whole runs as \"op (whole run)\", op = whole run less the tool's own")
print("read + write (~0 where the operation's run costs no more than that, its output being smaller).")
print()
print("| operation | zeb in memory, true colour | zeb in memory, 8-bit mapped | zeb whole run | netpbm whole run | convert whole run |")
print("|---|---:|---:|---:|---:|---:|")
print("| copy in memory | %s | %s | | | |" % (ms(ours.get(("Copy", "0"))), ms(ours.get(("Copy", "1")))))
print("| read + write only | | | %s | %s | %s |" % tuple(ms(base[t]) for t in tools))
names = ["Gray", "Brighten", "GammaCorrect", "Normalize", "Compress", "Reduce256", "Reduce16",
         "Reduce256Dithered", "ExpandToTrue", "Dither", "Halftone", "Clip", "ClipWithBorder",
         "Zoom200", "Zoom50", "Rotate90", "Rotate180", "Smooth", "Merge"]
for n in names:
    print("| %s | %s | %s | %s | %s | %s |" % (n, ms(ours.get((n, "0"))), ms(ours.get((n, "1"))),
                                              *(cell(n, t) for t in tools)))
print()
print("Commands of the whole runs (in the work folder):")
print()
for (n, t), c in cmds.items():
    print("- %s, %s: `%s`" % (n, t, " ".join(c.replace(sys.argv[3], "zebconvert").split())))
PY
