#!/usr/bin/env bash
# Runs two zebconvert programs on the same files under the same options and
# compares what each writes (checksums of the standard output and of the
# standard error, and the exit status): every fixture under tests/*/fixtures
# under every row of options below, and the files of the benchmark corpus
# (bench/speed.sh and bench/convert.sh make it in their work folder) under
# the option rows of bench/speed.sh.
#
#   bash bench/compare-outputs.sh OLD NEW [corpus folder]
#
# Prints each run that differs and a count; exits with status 1 when any
# does.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$1
new=$2
corpus=${3:-}

# The option rows of bench/speed.sh.
speedRows=("" "-gray" "-normalize" "-brighten 120" "-rotate 90" "-zoom 200")
# Every image option alone and with each of the ones written as they are
# made, for the small fixtures.
fixtureRows=("${speedRows[@]}" "-verbose" "-rotate 180" "-rotate 270" "-zoom 50" "-xzoom 150"
  "-yzoom 300" "-zoom 100" "-clip 1,1,4,2" "-clip -2,-1,9,9 -border red" "-smooth" "-dither"
  "-halftone" "-colors 16" "-colors 2 -cdither" "-invert" "-foreground red -background blue"
  "-gamma 2.2" "-gamma 2.2 -gray" "-gamma 2.2 -zoom 175" "-rotate 90 -zoom 200" "-gray -zoom 200"
  "-gray -rotate 90" "-normalize -zoom 200" "-brighten 50 -rotate 90" "-clip 0,0,3,3 -gray"
  "-budget 300 -zoom 200")

differ=0
runs=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# What the program writes: its output's checksum, its messages (its own
# name made alike) and its exit status.
outcome() { # program, file, options
  local program=$1 file=$2 opts=$3 sum status
  # shellcheck disable=SC2086
  sum=$(
    "$program" $opts "$file" 2>"$tmp/err" | md5sum
    exit "${PIPESTATUS[0]}"
  )
  status=$?
  echo "$sum status $status"
  sed "s|$program|zebconvert|g" "$tmp/err"
}
compare() { # file, options
  local file=$1 opts=$2 a b
  a=$(outcome "$old" "$file" "$opts")
  b=$(outcome "$new" "$file" "$opts")
  runs=$((runs + 1))
  if [ "$a" != "$b" ]; then
    differ=$((differ + 1))
    echo "differs: zebconvert $opts $file"
  fi
}

while IFS= read -r -d '' file; do
  for opts in "${fixtureRows[@]}"; do compare "$file" "$opts"; done
done < <(find "$root"/tests/*/fixtures -type f ! -name '*.md' ! -name README -print0 | sort -z)

if [ -n "$corpus" ]; then
  for file in "$corpus"/bench*.* "$corpus"/mapped.ppm; do
    [ -f "$file" ] || continue
    case $file in *.json | *.csv | *.log | *.txt) continue ;; esac
    for opts in "${speedRows[@]}"; do compare "$file" "$opts"; done
  done
fi

echo "compare-outputs: $differ of $runs runs differ"
[ "$differ" -eq 0 ]
