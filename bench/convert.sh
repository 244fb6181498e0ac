#!/usr/bin/env bash
# Times zebconvert against the tools users would pick for the same work, whole
# processes side by side in one run (hyperfine), on the 4000 x 3000 benchmark
# pictures, every output sent to /dev/null. Prints a Markdown table with the
# medians, megapixels per second and zebconvert's speed against the fastest
# peer of each row.
#
#   bash bench/convert.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Needs: netpbm, giflib-tools, libjpeg-turbo-progs, imagemagick, hyperfine,
# python3. RUNS sets the runs per command (default 10).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-10}
mkdir -p "$work"
cmake --build "$build" --target zebconvert zeb_bench_images -j 2 >/dev/null
zc="$build/zebconvert"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)

cd "$work"
[ -f bench.ppm ] || "$build/bench/zeb_bench_images" .
[ -f bench.gif ] || pamtogif mapped.ppm >bench.gif 2>/dev/null
[ -f bench.jpg ] || cjpeg -quality 90 -outfile bench.jpg bench.ppm
[ -f bench.pgm ] || ppmtopgm bench.ppm >bench.pgm

# Before anything is timed, the decoders must agree.
"$zc" bench.gif | cmp -s - <(giftopnm bench.gif) || { echo "GIF decodes differ" >&2; exit 1; }
"$zc" bench.jpg | cmp -s - <(djpeg -pnm bench.jpg) || { echo "JPEG decodes differ" >&2; exit 1; }
"$zc" bench.ppm | cmp -s - bench.ppm || { echo "PPM copies differ" >&2; exit 1; }
"$zc" -zoom 200 bench.ppm | cmp -s - <(pamenlarge 2 bench.ppm) || { echo "zooms differ" >&2; exit 1; }
"$zc" -rotate 90 bench.ppm | cmp -s - <(pamflip -cw bench.ppm) || { echo "rotations differ" >&2; exit 1; }

# name | zebconvert arguments | peer commands, separated by ";"
rows=(
  "raw PPM|bench.ppm|ppmtoppm <bench.ppm;pamtopnm bench.ppm;$convert bench.ppm ppm:-"
  "GIF, 256 colours|bench.gif|giftopnm bench.gif;gif2rgb -1 -o /dev/null bench.gif;$convert bench.gif ppm:-"
  "JPEG, quality 90|bench.jpg|djpeg -pnm bench.jpg;$convert bench.jpg ppm:-"
  "zoom 200 %|-zoom 200 bench.ppm|pnmenlarge 2 bench.ppm;pamenlarge 2 bench.ppm;$convert bench.ppm -sample 200% ppm:-"
  "rotate 90|-rotate 90 bench.ppm|pamflip -cw bench.ppm;$convert bench.ppm -rotate 90 ppm:-"
  "smooth 3 x 3|-smooth bench.ppm|pnmsmooth bench.ppm;$convert bench.ppm -define convolve:scale=! -morphology Convolve Square:1 ppm:-"
  "1-bit dither of a graymap|-dither bench.pgm|pgmtopbm -floyd bench.pgm;pamditherbw -floyd bench.pgm;$convert bench.pgm -dither FloydSteinberg -monochrome pbm:-"
  "gray|-gray bench.ppm|ppmtopgm bench.ppm;$convert bench.ppm -colorspace Gray pgm:-"
  "reduce to 256 colours|-colors 256 bench.ppm|$convert bench.ppm +dither -colors 256 ppm:-"
)

: >times.csv
for row in "${rows[@]}"; do
  IFS='|' read -r name args peers <<<"$row"
  cmds=("$zc $args")
  IFS=';' read -r -a more <<<"$peers"
  cmds+=("${more[@]}")
  for cmd in "${cmds[@]}"; do
    hyperfine --style none --runs "$runs" --warmup 1 --export-csv one.csv -n run "$cmd >/dev/null" \
      >/dev/null 2>&1
    median=$(tail -n 1 one.csv | cut -d, -f4)
    printf '%s\t%s\t%s\n' "$name" "$median" "$cmd" >>times.csv
  done
done

python3 - times.csv "$zc" "$convert" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, median, cmd = line.rstrip("\n").split("\t")
    rows.setdefault(name, []).append((float(median), cmd))
mp = 4000 * 3000 / 1e6
def short(cmd):
    return cmd.replace(sys.argv[2], "zebconvert").replace(sys.argv[3], "convert")
print("| work | zebconvert | fastest peer | peer | zebconvert vs fastest |")
print("|---|---:|---:|---|---:|")
for name, runs in rows.items():
    ours, peers = runs[0], runs[1:]
    best = min(peers)
    print("| %s | %.0f ms (%.0f MP/s) | %.0f ms (%.0f MP/s) | `%s` | %.1fx |" % (
        name, ours[0] * 1000, mp / ours[0], best[0] * 1000, mp / best[0], short(best[1]),
        best[0] / ours[0]))
print()
print("All peers (median ms):")
for name, runs in rows.items():
    print("- %s: " % name + "; ".join("`%s` %.0f" % (short(c), t * 1000) for t, c in runs))
PY
