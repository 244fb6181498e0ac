#!/usr/bin/env bash
# Times zebconvert against the tools users would pick for the same work, whole
# processes side by side in one run (hyperfine), on the 4000 x 3000 benchmark
# pictures, every output sent to /dev/null. Prints a Markdown table with the
# medians, megapixels per second and zebconvert's speed against the fastest
# peer of each row.
#
#   bash bench/convert.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Needs: netpbm (with pngtopnm and pnmtopng), giflib-tools, libjpeg-turbo-progs, imagemagick, hyperfine,
# webp, libtiff-tools, libavif-bin, libheif-examples, libjxl-tools, libgs10-common (colour profiles),
# python3. RUNS sets the runs per command (default 10); ROWS (or ONLY), a regular
# expression, keeps the rows whose name it matches (ROWS='Targa|PCX').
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
# PNG as netpbm and ImageMagick write it (each picks its own filters and
# zlib level), and interlaced.
[ -f bench.png ] || pnmtopng bench.ppm >bench.png 2>/dev/null
[ -f bench-magick.png ] || "$convert" bench.ppm bench-magick.png
[ -f bench-adam7.png ] || pnmtopng -interlace bench.ppm >bench-adam7.png 2>/dev/null
# The other formats' files, from the same pictures: bitmaps from the dithered
# graymap (MacPaint holds only a 576 x 720 page of it), FBM and McIDAS
# (which no tool here writes) by the generator below.
[ -f bench.tga ] || ppmtotga -rgb -norle bench.ppm >bench.tga 2>/dev/null
[ -f bench-rle.tga ] || ppmtotga -cmap mapped.ppm >bench-rle.tga 2>/dev/null
[ -f bench24.pcx ] || ppmtopcx -24bit bench.ppm >bench24.pcx 2>/dev/null
[ -f bench8.pcx ] || ppmtopcx -8bit mapped.ppm >bench8.pcx 2>/dev/null
[ -f bench.pbm ] || pamditherbw -floyd bench.pgm | pamtopnm >bench.pbm
[ -f bench.mac ] || pamcut 0 0 576 720 bench.pbm | pbmtomacp >bench.mac
# pbmtogem writes rows of 2000 pixels or more that no decoder reads back, so
# the GEM picture is the dithered one's two left halves one above the other
# (1800 x 6000).
[ -f bench.img ] || pnmcat -tb <(pamcut 0 0 1800 3000 bench.pbm) <(pamcut 1800 0 1800 3000 bench.pbm) |
  pbmtogem >bench.img
# A bitmap of the picture's size is only 1.5 MB, read in less time than a
# process takes to start; the CMU WM raster is the dithered picture
# enlarged four times (16000 x 12000, 24 MB).
[ -f bench.cmuwm ] || pamenlarge 4 bench.pbm | pbmtocmuwm >bench.cmuwm
[ -f bench.fs ] || pgmtofs bench.pgm >bench.fs
[ -f bench.fbm ] || python3 - <<'PY'
import struct
def pnm(name):
    d = open(name, 'rb').read()
    fields = d.split(maxsplit=4)
    return int(fields[1]), int(fields[2]), fields[4]
w, h, rgb = pnm('bench.ppm')
# FBM: three planes of the true-colour picture, no padding
head = b''
for value, size in [(b'%bitmap', 8), (w, 8), (h, 8), (3, 8), (8, 8), (8, 8), (w, 12), (w * h, 12),
                    (0, 12), (b'1.0', 12), (b'bench', 80), (b'', 80)]:
    text = value if isinstance(value, bytes) else str(value).encode()
    head += text.ljust(size, b'\0')
open('bench.fbm', 'wb').write(head + rgb[0::3] + rgb[1::3] + rgb[2::3])
# McIDAS: the graymap behind a big-endian area directory
# (the area map has no entry for 255, so the picture stops at 254; the
# graymap it is checked against alike)
w, h, gray = pnm('bench.pgm')
gray = gray.replace(b'\xff', b'\xfe')
words = [0] * 64
words[1], words[2], words[8], words[9], words[13] = 4, 70, h, w, 1
open('bench.area', 'wb').write(struct.pack('>64i', *words) + bytes(512) + gray)
open('bench-area.pgm', 'wb').write(b'P5\n%d %d\n255\n' % (w, h) + gray)
PY
[ -f bench.ras ] || pnmtorast -standard bench.ppm >bench.ras 2>/dev/null
[ -f bench-rle.ras ] || pnmtorast -rle mapped.ppm >bench-rle.ras 2>/dev/null
[ -f bench.rle ] || pnmtorle bench.ppm >bench.rle
[ -f bench.xwd ] || pnmtoxwd mapped.ppm >bench.xwd 2>/dev/null
[ -f bench24.xwd ] || pnmtoxwd bench.ppm >bench24.xwd 2>/dev/null
[ -f bench.xbm ] || pbmtoxbm bench.pbm >bench.xbm
# A fax page: 2300 lines of 1728 pixels (the picture 1700 wide, padded with
# white by pbmtog3), dithered so that the lines are full of short runs.
# WebP (lossy and lossless), TIFF (plain, LZW with the predictor, JPEG)
# and BMP (24 bits, and 8 bits run-length encoded) of the same picture.
[ -f bench.webp ] || cwebp -quiet -q 90 bench.ppm -o bench.webp
[ -f bench-lossless.webp ] || cwebp -quiet -lossless -z 1 bench.ppm -o bench-lossless.webp
[ -f bench.tif ] || pamtotiff -truecolor bench.ppm >bench.tif 2>/dev/null
[ -f bench-lzw.tif ] || tiffcp -c lzw:2 bench.tif bench-lzw.tif
[ -f bench-jpeg.tif ] || tiffcp -c jpeg:r:90 -r 16 bench.tif bench-jpeg.tif
[ -f bench.bmp ] || ppmtobmp -bpp 24 bench.ppm >bench.bmp 2>/dev/null
[ -f bench-rle8.bmp ] || "$convert" mapped.ppm -type Palette -compress RLE bmp3:bench-rle8.bmp
# AVIF, HEIF and JPEG XL (lossy, and lossless) of the same picture, made
# from its PNG.
[ -f bench.avif ] || avifenc -j 2 -s 8 --min 20 --max 30 bench.png bench.avif >/dev/null
[ -f bench.heic ] || heif-enc -q 80 bench.png -o bench.heic >/dev/null
[ -f bench.jxl ] || cjxl -q 90 -e 3 bench.png bench.jxl 2>/dev/null
[ -f bench-lossless.jxl ] || cjxl -d 0 -e 1 bench.png bench-lossless.jxl 2>/dev/null
# Photos that embed a colour profile: Adobe RGB, and CMYK through
# Ghostscript's press profile (libgs10-common), converted to sRGB.
gs_icc=/usr/share/color/icc/ghostscript
[ -f bench-adobe.jpg ] || "$convert" bench.ppm -profile "$gs_icc/a98.icc" -quality 90 bench-adobe.jpg
[ -f bench-cmyk.jpg ] || "$convert" bench.ppm -profile "$gs_icc/srgb.icc" -profile "$gs_icc/default_cmyk.icc" \
  -quality 90 bench-cmyk.jpg
[ -f bench.g3 ] || pamscale -xsize=1700 -ysize=2300 bench.pgm | pamditherbw -floyd | pamtopnm | pbmtog3 >bench.g3 2>/dev/null

# Before anything is timed, the decoders must agree.
"$zc" bench.gif | cmp -s - <(giftopnm bench.gif) || { echo "GIF decodes differ" >&2; exit 1; }
"$zc" bench.jpg | cmp -s - <(djpeg -pnm bench.jpg) || { echo "JPEG decodes differ" >&2; exit 1; }
"$zc" bench.ppm | cmp -s - bench.ppm || { echo "PPM copies differ" >&2; exit 1; }
"$zc" -zoom 200 bench.ppm | cmp -s - <(pamenlarge 2 bench.ppm) || { echo "zooms differ" >&2; exit 1; }
"$zc" -rotate 90 bench.ppm | cmp -s - <(pamflip -cw bench.ppm) || { echo "rotations differ" >&2; exit 1; }
for check in "bench.tga|tgatoppm bench.tga" "bench-rle.tga|tgatoppm bench-rle.tga" \
  "bench24.pcx|pcxtoppm bench24.pcx" "bench8.pcx|pcxtoppm bench8.pcx" "bench.mac|macptopbm bench.mac" \
  "bench.img|gemtopnm bench.img" "bench.cmuwm|cmuwmtopbm bench.cmuwm" "bench.fs|fstopgm bench.fs" \
  "bench.fbm|cat bench.ppm" "bench.area|cat bench-area.pgm"; do
  file=${check%%|*}
  "$zc" "$file" | cmp -s - <(${check#*|} 2>/dev/null) || { echo "$file decodes differ" >&2; exit 1; }
done
"$zc" bench.ras | cmp -s - <(rasttopnm bench.ras 2>/dev/null) || { echo "Sun decodes differ" >&2; exit 1; }
"$zc" bench-rle.ras | cmp -s - <(rasttopnm bench-rle.ras 2>/dev/null) ||
  { echo "Sun RLE decodes differ" >&2; exit 1; }
"$zc" bench.rle | cmp -s - <(rletopnm bench.rle 2>/dev/null) || { echo "RLE decodes differ" >&2; exit 1; }
"$zc" bench.xwd | cmp -s - <(xwdtopnm bench.xwd 2>/dev/null | pamdepth 255) ||
  { echo "XWD decodes differ" >&2; exit 1; }
"$zc" bench24.xwd | cmp -s - <(xwdtopnm bench24.xwd 2>/dev/null | pamdepth 255) ||
  { echo "XWD true-colour decodes differ" >&2; exit 1; }
for png in bench.png bench-magick.png bench-adam7.png; do
  "$zc" "$png" | cmp -s - <(pngtopnm "$png") || { echo "$png decodes differ" >&2; exit 1; }
done
"$zc" bench.xbm | cmp -s - <(xbmtopbm bench.xbm) || { echo "X Bitmap decodes differ" >&2; exit 1; }
"$zc" bench.webp | cmp -s - <(dwebp -quiet -ppm -o - bench.webp) || { echo "WebP decodes differ" >&2; exit 1; }
"$zc" bench-lossless.webp | cmp -s - bench.ppm || { echo "lossless WebP decodes differ" >&2; exit 1; }
for tif in bench.tif bench-lzw.tif; do
  "$zc" "$tif" | cmp -s - bench.ppm || { echo "$tif decodes differ" >&2; exit 1; }
done
"$zc" bench.bmp | cmp -s - <(bmptopnm bench.bmp 2>/dev/null) || { echo "BMP decodes differ" >&2; exit 1; }
"$zc" bench-rle8.bmp | cmp -s - <(ppmtoppm <mapped.ppm) || { echo "BMP RLE8 decodes differ" >&2; exit 1; }
avifdec bench.avif check.png >/dev/null && "$zc" bench.avif | cmp -s - <(pngtopnm check.png) ||
  { echo "AVIF decodes differ" >&2; exit 1; }
heif-convert --quiet bench.heic check.png >/dev/null && "$zc" bench.heic | cmp -s - <(pngtopnm check.png) ||
  { echo "HEIF decodes differ" >&2; exit 1; }
for jxl in bench.jxl bench-lossless.jxl; do
  djxl "$jxl" check.ppm 2>/dev/null && "$zc" "$jxl" | cmp -s - check.ppm || { echo "$jxl decodes differ" >&2; exit 1; }
done
rm -f check.png check.ppm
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
  "Targa, true colour|bench.tga|tgatoppm bench.tga"
  "Targa, run-length 8-bit map|bench-rle.tga|tgatoppm bench-rle.tga"
  "PCX, 24 bits|bench24.pcx|pcxtoppm bench24.pcx"
  "PCX, 8 bits|bench8.pcx|pcxtoppm bench8.pcx"
  "MacPaint (576 x 720)|bench.mac|macptopbm bench.mac"
  "GEM bitmap (1800 x 6000)|bench.img|gemtopnm bench.img"
  "CMU WM bitmap (16000 x 12000)|bench.cmuwm|cmuwmtopbm bench.cmuwm"
  "Faces, 8-bit gray|bench.fs|fstopgm bench.fs"
  "FBM, three planes|bench.fbm|"
  "McIDAS area|bench.area|"
  "Sun raster, 24 bits|bench.ras|rasttopnm bench.ras"
  "Sun raster, 8 bits run-length encoded|bench-rle.ras|rasttopnm bench-rle.ras"
  "Utah RLE, 3 channels|bench.rle|rletopnm bench.rle"
  "X Window Dump, 8-bit PseudoColor|bench.xwd|xwdtopnm bench.xwd"
  "X Window Dump, 24-bit DirectColor|bench24.xwd|xwdtopnm bench24.xwd"
  "X Bitmap|bench.xbm|xbmtopbm bench.xbm"
  "G3 fax page, 1728 x 2300 dithered|bench.g3|g3topbm bench.g3"
  "PNG, 8-bit RGB by pnmtopng|bench.png|pngtopnm bench.png;$convert bench.png ppm:-"
  "PNG, 8-bit RGB by ImageMagick|bench-magick.png|pngtopnm bench-magick.png;$convert bench-magick.png ppm:-"
  "PNG, 8-bit RGB interlaced|bench-adam7.png|pngtopnm bench-adam7.png;$convert bench-adam7.png ppm:-"
  "WebP, lossy, quality 90|bench.webp|dwebp -quiet -ppm -o - bench.webp;$convert bench.webp ppm:-"
  "WebP, lossless|bench-lossless.webp|dwebp -quiet -ppm -o - bench-lossless.webp;$convert bench-lossless.webp ppm:-"
  "TIFF, uncompressed RGB|bench.tif|tifftopnm -quiet bench.tif;$convert bench.tif ppm:-"
  "TIFF, LZW with predictor|bench-lzw.tif|tifftopnm -quiet bench-lzw.tif;$convert bench-lzw.tif ppm:-"
  "TIFF, JPEG|bench-jpeg.tif|tifftopnm -quiet bench-jpeg.tif;$convert bench-jpeg.tif ppm:-"
  "BMP, 24 bits|bench.bmp|bmptopnm bench.bmp;$convert bench.bmp ppm:-"
  "BMP, 8 bits RLE8|bench-rle8.bmp|$convert bench-rle8.bmp ppm:-"
  "AVIF, 8-bit 4:4:4|bench.avif|avifdec bench.avif out.y4m;$convert bench.avif ppm:-"
  "HEIF, 8-bit 4:2:0|bench.heic|heif-convert --quiet bench.heic out.y4m;$convert bench.heic ppm:-"
  # (Debian's ImageMagick 6 reads no JPEG XL.)
  "JPEG XL, lossy|bench.jxl|djxl bench.jxl out.ppm"
  "JPEG XL, lossless|bench-lossless.jxl|djxl bench-lossless.jxl out.ppm"
  "JPEG, Adobe RGB profile to sRGB|bench-adobe.jpg|$convert bench-adobe.jpg -profile $gs_icc/srgb.icc ppm:-"
  "JPEG, CMYK profile to sRGB|bench-cmyk.jpg|$convert bench-cmyk.jpg -profile $gs_icc/srgb.icc ppm:-"
)

: >times.csv
for row in "${rows[@]}"; do
  IFS='|' read -r name args peers <<<"$row"
  [[ "$name" =~ ${ROWS:-${ONLY:-.}} ]] || continue
  cmds=("$zc $args")
  IFS=';' read -r -a more <<<"$peers"
  [ ${#more[@]} -eq 0 ] || cmds+=("${more[@]}")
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
def megapixels(name):  # the rows whose pictures are not 4000 x 3000
    sizes = {"MacPaint": 576 * 720, "GEM": 1800 * 6000, "CMU": 16000 * 12000, "G3": 1728 * 2300}
    for prefix, pixels in sizes.items():
        if name.startswith(prefix):
            return pixels / 1e6
    return 4000 * 3000 / 1e6
def short(cmd):
    return cmd.replace(sys.argv[2], "zebconvert").replace(sys.argv[3], "convert")
print("| work | zebconvert | fastest peer | peer | zebconvert vs fastest |")
print("|---|---:|---:|---|---:|")
for name, runs in rows.items():
    mp = megapixels(name)
    ours, peers = runs[0], runs[1:]
    if not peers:
        print("| %s | %.0f ms (%.0f MP/s) | | (none) | |" % (name, ours[0] * 1000, mp / ours[0]))
        continue
    best = min(peers)
    print("| %s | %.0f ms (%.0f MP/s) | %.0f ms (%.0f MP/s) | `%s` | %.1fx |" % (
        name, ours[0] * 1000, mp / ours[0], best[0] * 1000, mp / best[0], short(best[1]),
        best[0] / ours[0]))
print()
print("All peers (median ms):")
for name, runs in rows.items():
    print("- %s: " % name + "; ".join("`%s` %.0f" % (short(c), t * 1000) for t, c in runs))
PY
