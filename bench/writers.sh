#!/usr/bin/env bash
# Times zebconvert's writers side by side, in one run, with the tools that
# write the same files, whole processes timed by hyperfine (medians):
#  - PNG at zlib level 6 of the 4000 x 3000 true-colour picture and of its
#    256-colour version (expanded to a PPM): `zebconvert -format png`,
#    `pnmtopng` (whose level is 6) and ImageMagick's `convert -quality 65`
#    (level 6, the adaptive filters), with the sizes of the files;
#  - JPEG at quality 90 and 75 of the true-colour picture and of its gray
#    version: `zebconvert -format jpeg -quality Q` and `cjpeg -quality Q`,
#    the same library, whose files must be equal (checked with cmp first);
#  - a batch of 200 mixed pictures (JPEG, GIF, PNG, PPM and TIFF, crops of
#    600 x 400 to 1000 x 700 of the benchmark pictures) converted to PNG
#    files in a folder on two cores (taskset -c 0,1, the two-core machine):
#    `zebconvert -jobs 1` and `-jobs 2`, and GNU parallel running
#    ImageMagick's convert two at a time, as given (`parallel -j2 convert {}
#    {.}.png`, whose PNG level is 7) and at level 6 (`-quality 65`).
#
#   bash bench/writers.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Prints Markdown tables. Needs netpbm, libjpeg-turbo-progs, imagemagick,
# libtiff-tools, hyperfine, parallel and python3. RUNS sets the runs of the
# single pictures (default 7), BATCH_RUNS those of the batches (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-7}
batchRuns=${BATCH_RUNS:-3}
mkdir -p "$work"
cmake --build "$build" --target zebconvert zeb_bench_images -j 2 >/dev/null
zc="$build/zebconvert"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)

cd "$work"
[ -f bench.ppm ] || "$build/bench/zeb_bench_images" . >/dev/null
[ -f bench.pgm ] || ppmtopgm bench.ppm >bench.pgm

# The batch: 200 crops at offsets and sizes of their own, a fifth in each
# format, each with a name of its own.
if [ ! -f corpus/pic199.tif ]; then
  mkdir -p corpus
  for i in $(seq 0 199); do
    w=$((600 + i * 37 % 400)) h=$((400 + i * 53 % 300))
    x=$((i * 97 % (4000 - w))) y=$((i * 61 % (3000 - h)))
    name=$(printf 'corpus/pic%03d' "$i")
    case $((i % 5)) in
      0) pamcut "$x" "$y" "$w" "$h" bench.ppm | cjpeg -quality 85 >"$name.jpg" ;;
      1) pamcut "$x" "$y" "$w" "$h" mapped.ppm | pamtogif >"$name.gif" 2>/dev/null ;;
      2) pamcut "$x" "$y" "$w" "$h" bench.ppm | pnmtopng >"$name.png" 2>/dev/null ;;
      3) pamcut "$x" "$y" "$w" "$h" bench.ppm >"$name.ppm" ;;
      4) pamcut "$x" "$y" "$w" "$h" bench.ppm | pnmtotiff -lzw >"$name.tif" 2>/dev/null ;;
    esac
  done
fi

# Equal files where the library is the same.
for q in 90 75; do
  for f in bench.ppm bench.pgm; do
    cmp -s <("$zc" -format jpeg -quality "$q" "$f") <(cjpeg -quality "$q" "$f") ||
      { echo "zebconvert's JPEG of $f at quality $q differs from cjpeg's" >&2; exit 1; }
  done
done
# And every batch writes every picture, readable.
rm -rf out && "$zc" -format png -o out/ corpus/* && [ "$(ls out | wc -l)" = 200 ]
pngtopnm out/pic002.png | cmp -s - <("$zc" corpus/pic002.png) ||
  { echo "the batch's PNG differs from the picture" >&2; exit 1; }

# name | tool | command; the file's size is that of the command's output
single=(
  "PNG, true colour|zebconvert|$zc -format png bench.ppm"
  "PNG, true colour|pnmtopng|pnmtopng bench.ppm"
  "PNG, true colour|convert|$convert bench.ppm -quality 65 png:-"
  "PNG, 256 colours|zebconvert|$zc -format png mapped.ppm"
  "PNG, 256 colours|pnmtopng|pnmtopng mapped.ppm"
  "PNG, 256 colours|convert|$convert mapped.ppm -quality 65 png:-"
  "JPEG 90, colour|zebconvert|$zc -format jpeg -quality 90 bench.ppm"
  "JPEG 90, colour|cjpeg|cjpeg -quality 90 bench.ppm"
  "JPEG 75, colour|zebconvert|$zc -format jpeg -quality 75 bench.ppm"
  "JPEG 75, colour|cjpeg|cjpeg -quality 75 bench.ppm"
  "JPEG 90, gray|zebconvert|$zc -format jpeg -quality 90 bench.pgm"
  "JPEG 90, gray|cjpeg|cjpeg -quality 90 bench.pgm"
)
batch=(
  "zebconvert -jobs 1|taskset -c 0,1 $zc -jobs 1 -force -format png -o out/ corpus/*"
  "zebconvert -jobs 2|taskset -c 0,1 $zc -jobs 2 -force -format png -o out/ corpus/*"
  "parallel -j2 convert {} {.}.png|taskset -c 0,1 parallel -j2 $convert {} out/{/.}.png ::: corpus/*"
  "parallel -j2 convert -quality 65|taskset -c 0,1 parallel -j2 $convert {} -quality 65 out/{/.}.png ::: corpus/*"
)

: >single.csv
for row in "${single[@]}"; do
  IFS='|' read -r name tool cmd <<<"$row"
  # Without a shell; hyperfine sends the output to /dev/null.
  hyperfine -N --style none --runs "$runs" --warmup 1 --export-json one.json "$cmd" >/dev/null 2>&1
  size=$(bash -c "$cmd" 2>/dev/null | wc -c)
  median=$(python3 -c 'import json,sys; print(json.load(open("one.json"))["results"][0]["median"])')
  echo "$name|$tool|$median|$size|$cmd" >>single.csv
done
: >batch.csv
for row in "${batch[@]}"; do
  IFS='|' read -r name cmd <<<"$row"
  rm -rf out && mkdir out
  hyperfine --style none --runs "$batchRuns" --warmup 1 --export-json one.json "$cmd" >/dev/null 2>&1
  median=$(python3 -c 'import json,sys; print(json.load(open("one.json"))["results"][0]["median"])')
  echo "$name|$median|$cmd" >>batch.csv
done

python3 - single.csv batch.csv "$zc" "$convert" <<'PY'
import sys
rows = [l.rstrip("\n").split("|", 4) for l in open(sys.argv[1])]
names = []
for r in rows:
    if r[0] not in names:
        names.append(r[0])
print("| work | zebconvert | peers | zebconvert vs fastest peer | file sizes |")
print("|---|---:|---|---:|---|")
for n in names:
    mine = [r for r in rows if r[0] == n and r[1] == "zebconvert"][0]
    peers = [r for r in rows if r[0] == n and r[1] != "zebconvert"]
    t = float(mine[2])
    fastest = min(float(p[2]) for p in peers)
    peerText = ", ".join("%s %.0f ms" % (p[1], float(p[2]) * 1000) for p in peers)
    sizes = ", ".join("%s %s" % (r[1], r[3]) for r in [mine] + peers)
    print("| %s | %.0f ms | %s | %.2fx | %s |" % (n, t * 1000, peerText, fastest / t, sizes))
print()
batch = [l.rstrip("\n").split("|", 2) for l in open(sys.argv[2])]
one = float(batch[0][1])
print("| 200 pictures to PNG, two cores | median | against zebconvert -jobs 1 |")
print("|---|---:|---:|")
for name, median, cmd in batch:
    print("| `%s` | %.2f s | %.2fx |" % (name, float(median), one / float(median)))
print()
print("Commands (in the work folder):")
print()
for r in rows:
    print("- `%s`" % r[4].replace(sys.argv[3], "zebconvert").replace(sys.argv[4], "convert"))
for name, median, cmd in batch:
    print("- `%s`" % cmd.replace(sys.argv[3], "zebconvert").replace(sys.argv[4], "convert"))
PY
