#!/usr/bin/env bash
# Times, side by side in one run, what zebconvert's speed is measured by:
#  - `cat` of the 4000 x 3000 PPM from the page cache, the machine's
#    memory-copy figure (megapixels a second) that the other rows are held
#    against;
#  - zebconvert writing the raw PPM and the raw PGM back (against ppmtoppm
#    and pgmtopgm), and its per-byte and geometric operations (-gray,
#    -normalize, -brighten 120, -rotate 90, -zoom 200; against ppmtopgm,
#    pnmnorm, pamfunc, pamflip and pnmenlarge);
#  - the start of a process on a 1 x 1 PPM: zebconvert, zeb -identify and
#    ppmtoppm.
# Every command runs without a shell (hyperfine -N), output to /dev/null;
# the commands that read their standard input get it through zeb_feed, as
# do all three start-up rows, so that each pays the same one extra exec.
# The commands are timed in ROUNDS rounds, one after the other in each
# round, and each row's median is taken over the runs of all rounds, so
# that a change in the machine's load falls on every row alike. pamflip,
# which takes seconds on this picture, runs once a round.
#
#   bash bench/speed.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# Prints a Markdown table: each row's median, its megapixels a second (of
# the 12-megapixel input picture), its speed against cat's and against the
# peer's, and the target it is held to, met or missed: raw PPM and PGM at
# 0.65 of cat or more and the raw PGM ahead of pgmtopgm, the operations at
# 0.45 of cat or more, and the start-up rows at least as fast as ppmtoppm.
#
# Needs netpbm, hyperfine and python3. RUNS sets the runs per command and
# round for the 4000 x 3000 rows (default 10), START_RUNS for the start-up
# rows (default 100), ROUNDS the rounds (default 3). BASE, a second build
# folder (an earlier commit's), times its zebconvert and zeb in the same
# rounds as this build's, each row's twin, and adds the columns "base" and
# "base / now" (above 1: this build is faster):
#
#   BASE=/tmp/zeb-old/build bash bench/speed.sh build /tmp/zeb-speed
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
runs=${RUNS:-10}
startRuns=${START_RUNS:-100}
rounds=${ROUNDS:-3}
mkdir -p "$work"
cmake --build "$build" --target zebconvert zeb zeb_bench_images zeb_feed -j 2 >/dev/null
zc="$build/zebconvert"
zeb="$build/zeb"
feed="$build/bench/zeb_feed"
base=${BASE:+$(cd "$BASE" && pwd)}
if [ -n "$base" ]; then
  cmake --build "$base" --target zebconvert zeb -j 2 >/dev/null
fi

cd "$work"
[ -f bench.ppm ] || "$build/bench/zeb_bench_images" . >/dev/null
[ -f bench.pgm ] || ppmtopgm bench.ppm >bench.pgm
printf 'P6\n1 1\n255\n\020\040\060' >one.ppm
# -identify must not need a display.
unset DISPLAY

# name | kind | zeb command | peer command. Kinds: copy (the cat row), raw
# (0.65 of cat), op (0.45 of cat), start (against the peer only).
rows=(
  "cat of the PPM|copy|cat bench.ppm|"
  "raw PPM|raw|$zc bench.ppm|$feed bench.ppm ppmtoppm"
  "raw PGM|raw|$zc bench.pgm|$feed bench.pgm pgmtopgm"
  "-gray|op|$zc -gray bench.ppm|$feed bench.ppm ppmtopgm"
  "-normalize|op|$zc -normalize bench.ppm|$feed bench.ppm pnmnorm"
  "-brighten 120|op|$zc -brighten 120 bench.ppm|$feed bench.ppm pamfunc -multiplier=1.2"
  "-rotate 90|op|$zc -rotate 90 bench.ppm|$feed bench.ppm pamflip -cw"
  "-zoom 200|op|$zc -zoom 200 bench.ppm|$feed bench.ppm pnmenlarge 2"
  "start-up, zebconvert 1 x 1|start|$feed one.ppm $zc one.ppm|$feed one.ppm ppmtoppm"
  "start-up, zeb -identify 1 x 1|start|$feed one.ppm $zeb -identify one.ppm|$feed one.ppm ppmtoppm"
)

# With a base build, each row's twin: the same command with its programs.
if [ -n "$base" ]; then
  for i in "${!rows[@]}"; do
    IFS='|' read -r name kind ours peer <<<"${rows[$i]}"
    twin=
    if [ "$kind" != copy ]; then
      twin=${ours//$zc/$base/zebconvert}
      twin=${twin//$zeb /$base/zeb }
    fi
    rows[$i]="$name|$kind|$ours|$peer|$twin"
  done
fi

# The results must be what the peers write where the work is the same.
cmp -s <("$zc" bench.ppm) bench.ppm || { echo "zebconvert bench.ppm differs from the file" >&2; exit 1; }
cmp -s <("$zc" bench.pgm) bench.pgm || { echo "zebconvert bench.pgm differs from the file" >&2; exit 1; }

# The distinct commands of the big rows and of the start-up rows.
declare -A seen
big=() start=() slow=()
for row in "${rows[@]}"; do
  IFS='|' read -r name kind ours peer twin <<<"$row"
  for cmd in "$ours" "$peer" "$twin"; do
    [ -n "$cmd" ] && [ -z "${seen[$cmd]:-}" ] || continue
    seen[$cmd]=1
    if [ "$kind" = start ]; then
      start+=("$cmd")
    elif [[ $cmd == *pamflip* ]]; then
      slow+=("$cmd")
    else
      big+=("$cmd")
    fi
  done
done

# hyperfine's warnings about outliers go to hyperfine.log in the work folder.
: >hyperfine.log
for ((r = 1; r <= rounds; r++)); do
  hyperfine -N --style none --output=null --warmup 2 --runs "$runs" \
    --export-json "big$r.json" "${big[@]}" >/dev/null 2>>hyperfine.log
  hyperfine -N --style none --output=null --runs 1 \
    --export-json "slow$r.json" "${slow[@]}" >/dev/null 2>>hyperfine.log
  hyperfine -N --style none --output=null --warmup 20 --runs "$startRuns" \
    --export-json "start$r.json" "${start[@]}" >/dev/null 2>>hyperfine.log
done

printf '%s\n' "${rows[@]}" >rows.txt
python3 - "$rounds" <<'PY'
import json, statistics, sys
rounds = int(sys.argv[1])
times = {}
for r in range(1, rounds + 1):
    for part in ("big", "slow", "start"):
        for res in json.load(open(f"{part}{r}.json"))["results"]:
            times.setdefault(res["command"], []).extend(res["times"])
median = {cmd: statistics.median(t) for cmd, t in times.items()}
rows = [(line.rstrip("\n").split("|") + [""])[:5] for line in open("rows.txt")]
withBase = any(row[4] for row in rows)
megapixels = 12.0
cat = median[rows[0][2]]
catRate = megapixels / cat

def short(cmd):
    words = cmd.split()
    out = []
    for w in words:
        out.append(w.rsplit("/", 1)[-1] if "/" in w else w)
    if out and out[0] == "zeb_feed":
        out = out[2:] + ["<" + words[1]]
    return " ".join(out)

print(f"Memory-copy figure: cat of the 4000 x 3000 PPM, {cat * 1000:.1f} ms, {catRate:.0f} MP/s\n")
baseHead = " base | base / now |" if withBase else ""
print("| row | zeb | MP/s | vs cat | peer | vs peer | target |" + baseHead)
print("|---|---:|---:|---:|---|---:|---|" + ("---:|---:|" if withBase else ""))
for name, kind, ours, peer, twin in rows:
    t = median[ours]
    baseCols = ""
    if withBase:
        b = median.get(twin)
        baseCols = f" {b * 1000:.2f} ms | {b / t:.2f} |" if b else " | |"
    if kind == "copy":
        print(f"| {name} | {t * 1000:.1f} ms | {catRate:.0f} | 1.00 | | | |" + baseCols)
        continue
    p = median[peer] if peer else None
    vsPeer = p / t if p else None
    if kind == "start":
        rate, vsCat = "", ""
        met = vsPeer >= 1.0
        target = f"at least the peer's speed: {'met' if met else 'MISSED'}"
    else:
        rate = megapixels / t
        vsCat = rate / catRate
        need = 0.65 if kind == "raw" else 0.45
        met = vsCat >= need
        target = f"{need} of cat: {'met' if met else 'MISSED'}"
        if name == "raw PGM":
            ahead = vsPeer > 1.0
            target += f"; ahead of the peer: {'met' if ahead else 'MISSED'}"
        rate = f"{rate:.0f}"
        vsCat = f"{vsCat:.2f}"
    peerText = f"`{short(peer)}` {p * 1000:.1f} ms" if p else ""
    print(f"| {name} | {t * 1000:.2f} ms | {rate} | {vsCat} | {peerText} | "
          f"{vsPeer:.2f} | {target} |" + baseCols)
print(f"\nMedians of {len(times[rows[0][2]])} runs of each 4000 x 3000 command and "
      f"{len(times[rows[-1][2]])} of each start-up command, over {rounds} round(s); "
      "vs peer above 1 means zeb is faster.")
PY
