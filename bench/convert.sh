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
# python3. RUNS sets the runs per command (default 10). ROWS, a regular
# expression, keeps only the rows whose names match it.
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
[ -f bench.ras ] || pnmtorast -standard bench.ppm >bench.ras 2>/dev/null
[ -f bench-rle.ras ] || pnmtorast -rle mapped.ppm >bench-rle.ras 2>/dev/null
[ -f bench.rle ] || pnmtorle bench.ppm >bench.rle
[ -f bench.xwd ] || pnmtoxwd mapped.ppm >bench.xwd 2>/dev/null
[ -f bench24.xwd ] || pnmtoxwd bench.ppm >bench24.xwd 2>/dev/null
[ -f bench.pbm ] || pamditherbw -threshold bench.pgm | pamtopnm >bench.pbm 2>/dev/null
[ -f bench.xbm ] || pbmtoxbm bench.pbm >bench.xbm
# A fax page: 2300 lines of 1728 pixels (the picture 1700 wide, padded with
# white by pbmtog3), dithered so that the lines are full of short runs.
[ -f bench.g3 ] || pamscale -xsize=1700 -ysize=2300 bench.pgm | pamditherbw -floyd | pamtopnm | pbmtog3 >bench.g3 2>/dev/null

# Before anything is timed, the decoders must agree.
"$zc" bench.gif | cmp -s - <(giftopnm bench.gif) || { echo "GIF decodes differ" >&2; exit 1; }
"$zc" bench.jpg | cmp -s - <(djpeg -pnm bench.jpg) || { echo "JPEG decodes differ" >&2; exit 1; }
"$zc" bench.ppm | cmp -s - bench.ppm || { echo "PPM copies differ" >&2; exit 1; }
"$zc" -zoom 200 bench.ppm | cmp -s - <(pamenlarge 2 bench.ppm) || { echo "zooms differ" >&2; exit 1; }
"$zc" -rotate 90 bench.ppm | cmp -s - <(pamflip -cw bench.ppm) || { echo "rotations differ" >&2; exit 1; }
"$zc" bench.ras | cmp -s - <(rasttopnm bench.ras 2>/dev/null) || { echo "Sun decodes differ" >&2; exit 1; }
"$zc" bench-rle.ras | cmp -s - <(rasttopnm bench-rle.ras 2>/dev/null) ||
  { echo "Sun RLE decodes differ" >&2; exit 1; }
"$zc" bench.rle | cmp -s - <(rletopnm bench.rle 2>/dev/null) || { echo "RLE decodes differ" >&2; exit 1; }
"$zc" bench.xwd | cmp -s - <(xwdtopnm bench.xwd 2>/dev/null | pamdepth 255) ||
  { echo "XWD decodes differ" >&2; exit 1; }
"$zc" bench24.xwd | cmp -s - <(xwdtopnm bench24.xwd 2>/dev/null | pamdepth 255) ||
  { echo "XWD true-colour decodes differ" >&2; exit 1; }
"$zc" bench.xbm | cmp -s - <(xbmtopbm bench.xbm) || { echo "X Bitmap decodes differ" >&2; exit 1; }
# zeb's page has the end-of-line code that starts the file as a first empty
# row and four empty rows from the end-of-page codes; between them, g3topbm's.
g3rows=$(g3topbm bench.g3 2>/dev/null | sed -n 2p | cut -d' ' -f2)
"$zc" bench.g3 | pamcut -top 1 -height "$g3rows" | cmp -s - <(g3topbm bench.g3 2>/dev/null) ||
  { echo "G3 decodes differ" >&2; exit 1; }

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
  "Sun raster, 24 bits|bench.ras|rasttopnm bench.ras"
  "Sun raster, 8 bits run-length encoded|bench-rle.ras|rasttopnm bench-rle.ras"
  "Utah RLE, 3 channels|bench.rle|rletopnm bench.rle"
  "X Window Dump, 8-bit PseudoColor|bench.xwd|xwdtopnm bench.xwd"
  "X Window Dump, 24-bit DirectColor|bench24.xwd|xwdtopnm bench24.xwd"
  "X Bitmap|bench.xbm|xbmtopbm bench.xbm"
  "G3 fax page, 1728 x 2300 dithered|bench.g3|g3topbm bench.g3"
)

: >times.csv
for row in "${rows[@]}"; do
  IFS='|' read -r name args peers <<<"$row"
  [[ "$name" =~ ${ROWS:-.} ]] || continue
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
def megapixels(name):  # the G3 page is smaller than the pictures
    return 1728 * 2300 / 1e6 if name.startswith("G3") else 4000 * 3000 / 1e6
def short(cmd):
    return cmd.replace(sys.argv[2], "zebconvert").replace(sys.argv[3], "convert")
print("| work | zebconvert | fastest peer | peer | zebconvert vs fastest |")
print("|---|---:|---:|---|---:|")
for name, runs in rows.items():
    ours, peers = runs[0], runs[1:]
    best = min(peers)
    mp = megapixels(name)
    print("| %s | %.0f ms (%.0f MP/s) | %.0f ms (%.0f MP/s) | `%s` | %.1fx |" % (
        name, ours[0] * 1000, mp / ours[0], best[0] * 1000, mp / best[0], short(best[1]),
        best[0] / ours[0]))
print()
print("All peers (median ms):")
for name, runs in rows.items():
    print("- %s: " % name + "; ".join("`%s` %.0f" % (short(c), t * 1000) for t, c in runs))
PY
