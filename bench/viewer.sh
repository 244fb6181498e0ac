#!/usr/bin/env bash
# Times the viewer's way to a picture: from starting the program to the
# picture being drawn in its window, and to the root background showing it,
# for a 4000 x 3000 JPEG and PPM, against feh and ImageMagick's display on
# the same file and the same screen; and to a 6000 x 4000 JPEG fitted into a
# 1280 x 1024 window (zeb -shrink against feh --scale-down, on a screen of
# that size).
#
#   bash bench/viewer.sh [build folder configured with -DZEB_BENCH=ON] [work folder]
#
# MODES picks what is timed (default "window root fitted"); TABLE_ONLY=1
# prints the table of an earlier run in the same folder again.
#
# Each program is timed by a small X client compiled below (the probe): it
# starts the program, polls the server for a mapped top-level window at least
# as large as the picture (or, for the root, for the root window itself) and
# reads back a few pixels of it with XGetImage until they show the picture
# (the reference decode, within a tolerance for the decoders' rounding). Then
# it stops the program. The same probe watches every program the same way.
#
# Windows are timed on a 24-bit Xvfb larger than the picture by more than a
# tenth (no program shrinks the picture or pans it; display is told to put
# its window at the corner, as it would centre it off the screen); the root on one exactly
# the picture's size (tiled or centred, it lies at 0,0). Each Xvfb is started
# with -displayfd on a free display number and killed by its pid at the end.
# zeb shows the files' own values, as the peers do: it takes them to be
# encoded for the display's gamma of 2.2 (-dispgamma 1 would now have them
# corrected, and the probe find other colours; the correction is folded into
# the same lookup tables, at no cost of its own). The programs take turns within each round; medians of ROUNDS rounds
# (default 7). "ratio" is the faster peer's time over zeb's: above 1 means
# zeb is faster. BASE, a second build folder (an earlier commit's), adds its
# zeb to the window and root rows, in the same rounds ("base / zeb" above 1:
# this build is faster).
#
# The fitted picture's reference is libjpeg's decode reduced by pamscale to
# 1280 x 853, which both programs centre in their window; as the programs
# reduce by their own filters, the probe compares the mean of 5 x 5 pixels
# around each point there.
#
# Needs: xvfb, feh, imagemagick, libjpeg-turbo-progs (cjpeg, djpeg), netpbm,
# a C compiler and libx11-dev (bench only; no test uses feh or ImageMagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$(mktemp -d)}
rounds=${ROUNDS:-7}
mkdir -p "$work"
cmake --build "$build" --target zeb zeb_bench_images -j 2 >/dev/null
zeb="$build/zeb"

# The pictures: the benchmark's photo-like true-colour picture as PPM and as
# a JPEG of quality 90; the JPEG's reference is libjpeg's own decode.
cd "$work"
[ -f bench.ppm ] || "$build/bench/zeb_bench_images" "$work"
[ -f bench.jpg ] || cjpeg -quality 90 -outfile bench.jpg bench.ppm
[ -f bench-jpg.ppm ] || djpeg -pnm -outfile bench-jpg.ppm bench.jpg
[ -f big.jpg ] || pamscale -width 6000 -height 4000 bench.ppm | cjpeg -quality 90 -outfile big.jpg
[ -f big-fit.ppm ] || djpeg -pnm big.jpg | pamscale -xyfit 1280 1024 >big-fit.ppm
read -r width height < <(head -c 64 bench.ppm | tr -s ' \n' '  ' | awk '{print $2, $3}')

cat >probe.c <<'EOF'
/* probe window|fitted|root REFERENCE.ppm TIMEOUT_S program args...
 * Prints the milliseconds from starting the program to the picture being
 * on the screen, then stops the program. Exit status 1 on a timeout or when
 * the program ends before its picture shows. "fitted": the picture is
 * centred in a window at least its size, and compared by the means of 5 x 5
 * pixels. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { Points = 9, Tolerance = 24 };
static int px[Points], py[Points], want[Points][3];
static int box = 1; /* side of the square whose mean is compared */

static int ignoreError(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = __builtin_ctzl(mask);
  unsigned long max = mask >> shift;
  return (int)(((pixel & mask) >> shift) * 255 / max);
}

/* True when the screen at (x, y) + each point shows the reference. */
static int showsPicture(Display* d, Window root, Visual* v, int x, int y) {
  for (int i = 0; i < Points; i++) {
    XImage* im = XGetImage(d, root, x + px[i] - box / 2, y + py[i] - box / 2, box, box, AllPlanes,
                           ZPixmap);
    if (!im) return 0;
    int rgb[3] = {0, 0, 0};
    for (int by = 0; by < box; by++)
      for (int bx = 0; bx < box; bx++) {
        unsigned long p = XGetPixel(im, bx, by);
        rgb[0] += channel(p, v->red_mask);
        rgb[1] += channel(p, v->green_mask);
        rgb[2] += channel(p, v->blue_mask);
      }
    XDestroyImage(im);
    for (int c = 0; c < 3; c++) rgb[c] /= box * box;
    for (int c = 0; c < 3; c++)
      if (abs(rgb[c] - want[i][c]) > Tolerance) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  int onRoot = strcmp(argv[1], "root") == 0;
  int fitted = strcmp(argv[1], "fitted") == 0;
  if (fitted) box = 5;
  double timeout = atof(argv[3]) * 1e3;
  FILE* f = fopen(argv[2], "rb");
  int w, h, max;
  if (!f || fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || fgetc(f) < 0) return 2;
  long start = ftell(f);
  /* Corners, edge middles and centre, a little inside the picture. */
  int xs[3] = {8, w / 2, w - 9}, ys[3] = {8, h / 2, h - 9};
  for (int i = 0; i < Points; i++) {
    px[i] = xs[i % 3];
    py[i] = ys[i / 3];
    int sum[3] = {0, 0, 0};
    for (int by = 0; by < box; by++)
      for (int bx = 0; bx < box; bx++) {
        unsigned char rgb[3];
        fseek(f, start + ((long)(py[i] - box / 2 + by) * w + px[i] - box / 2 + bx) * 3, SEEK_SET);
        if (fread(rgb, 1, 3, f) != 3) return 2;
        for (int c = 0; c < 3; c++) sum[c] += rgb[c];
      }
    for (int c = 0; c < 3; c++) want[i][c] = sum[c] / (box * box);
  }
  fclose(f);

  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  /* A window partly off the screen cannot be read there: not yet drawn. */
  XSetErrorHandler(ignoreError);
  Window root = DefaultRootWindow(d);
  Visual* v = DefaultVisual(d, DefaultScreen(d));
  if (onRoot) {
    /* A plain background far from every point's colour. */
    static const unsigned long fills[] = {0xFF00FF, 0x00FF00, 0x0000FF, 0xFFFF00, 0x000000};
    for (size_t k = 0; k < sizeof fills / sizeof *fills; k++) {
      int far = 1;
      for (int i = 0; i < Points; i++) {
        int r = (fills[k] >> 16) & 255, g = (fills[k] >> 8) & 255, b = fills[k] & 255;
        if (abs(r - want[i][0]) <= Tolerance && abs(g - want[i][1]) <= Tolerance &&
            abs(b - want[i][2]) <= Tolerance)
          far = 0;
      }
      if (far || k + 1 == sizeof fills / sizeof *fills) {
        XSetWindowBackground(d, root, fills[k]);
        break;
      }
    }
    XClearWindow(d, root);
    XSync(d, False);
    if (showsPicture(d, root, v, 0, 0)) {
      fprintf(stderr, "probe: the root already shows the picture\n");
      return 2;
    }
  }

  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  double elapsed = -1;
  int ended = 0, status = 0;
  while (now() - t0 < timeout) {
    if (onRoot) {
      if (showsPicture(d, root, v, 0, 0)) elapsed = now() - t0;
    } else {
      Window r, parent, *children = NULL;
      unsigned n = 0;
      if (XQueryTree(d, root, &r, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && elapsed < 0; i++) {
          XWindowAttributes a;
          if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
              a.width < w || a.height < h)
            continue;
          int x = a.x + a.border_width, y = a.y + a.border_width;
          if (fitted) {
            x += (a.width - w) / 2;
            y += (a.height - h) / 2;
          }
          if (showsPicture(d, root, v, x, y)) elapsed = now() - t0;
        }
        if (children) XFree(children);
      }
    }
    if (elapsed >= 0) break;
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      ended = 1;
      if (!onRoot) break;
    }
    usleep(1000);
  }
  if (!ended) {
    /* A root setter ends by itself; a viewer is stopped. */
    if (!onRoot || elapsed < 0) kill(pid, SIGTERM);
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  XCloseDisplay(d);
  if (elapsed < 0) {
    fprintf(stderr, "probe: %s: %s\n", argv[4], ended ? "ended before its picture showed" : "timed out");
    return 1;
  }
  printf("%.1f\n", elapsed);
  return 0;
}
EOF
cc -O2 -Wall -o probe probe.c -lX11

# Starts an Xvfb of the given size on a free display; sets DISPLAY and
# xvfb_pid.
xvfb_pid=
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
}
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=
}
trap stop_xvfb EXIT

# PEERS (default "feh display") names the peers that take their turns;
# ZEB_ARGS are given to both zebs (builds from before true-colour files were
# taken as encoded for gamma 2.2 need -dispgamma 1 to show the files' values).
zebArgs=${ZEB_ARGS:-}
read -r -a peers <<<"${PEERS-feh display}"
programs=(zeb "${peers[@]}")
fitted_programs=(zeb feh)
# BASE, a second build folder (an earlier commit's): its zeb takes its turn
# in every round of the window and root modes beside this build's, in a
# column of its own.
base=${BASE:+$(cd "$BASE" && pwd)}
if [ -n "$base" ]; then
  cmake --build "$base" --target zeb -j 2 >/dev/null
  programs=(zeb base "${peers[@]}")
fi
# Window and root commands of each program; FILE stands for the picture.
window_cmd() {
  case $1 in
    zeb) echo "$zeb $zebArgs FILE" ;;
    base) echo "$base/zeb $zebArgs FILE" ;;
    feh) echo "feh FILE" ;;
    display) echo "display -geometry +0+0 FILE" ;;
  esac
}
fitted_cmd() {
  case $1 in
    zeb) echo "$zeb -shrink -geometry 1280x1024 FILE" ;;
    feh) echo "feh --scale-down -g 1280x1024 FILE" ;;
  esac
}
root_cmd() {
  case $1 in
    zeb) echo "$zeb $zebArgs -onroot FILE" ;;
    base) echo "$base/zeb $zebArgs -onroot FILE" ;;
    feh) echo "feh --no-fehbg --bg-tile FILE" ;;
    display) echo "display -window root FILE" ;;
  esac
}

# run MODE: every program on both pictures, ROUNDS rounds; one time a line
# in times/MODE-FORMAT-PROGRAM.
run() {
  local mode=$1 fmt file ref p cmd t
  for ((r = 0; r < rounds; r++)); do
    for fmt in jpg ppm; do
      file="$work/bench.$fmt"
      ref=$([ "$fmt" = jpg ] && echo "$work/bench-jpg.ppm" || echo "$work/bench.ppm")
      for p in "${programs[@]}"; do
        cmd=$("${mode}_cmd" "$p")
        # shellcheck disable=SC2086
        t=$(./probe "$mode" "$ref" 60 ${cmd//FILE/$file}) || t=fail
        echo "$t" >>"times/$mode-$fmt-$p"
      done
    done
  done
}

# fitted: zeb and feh on the 6000 x 4000 JPEG, ROUNDS rounds.
run_fitted() {
  local p cmd t
  for ((r = 0; r < rounds; r++)); do
    for p in "${fitted_programs[@]}"; do
      cmd=$(fitted_cmd "$p")
      # shellcheck disable=SC2086
      t=$(./probe fitted "$work/big-fit.ppm" 60 ${cmd//FILE/$work/big.jpg}) || t=fail
      echo "$t" >>"times/fitted-$p"
    done
  done
}

median() { { grep -v fail "$1" 2>/dev/null || true; } | sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]; else print "fail"}'; }

modes=" ${MODES:-window root fitted} "
if [ "${TABLE_ONLY:-0}" != 1 ]; then
  mkdir -p times
  if [[ $modes == *" window "* ]]; then
    rm -f times/window-*
    start_xvfb "$((width * 112 / 100))x$((height * 112 / 100))"
    run window
    stop_xvfb
  fi
  if [[ $modes == *" root "* ]]; then
    rm -f times/root-*
    start_xvfb "${width}x${height}"
    run root
    stop_xvfb
  fi
  if [[ $modes == *" fitted "* ]]; then
    rm -f times/fitted-*
    start_xvfb 1280x1024
    run_fitted
    stop_xvfb
  fi
fi

echo
echo "Time to the picture, ${width} x ${height}, milliseconds, medians of $rounds rounds"
echo
baseHead= baseRule=
if [ -n "$base" ]; then
  baseHead=" base zeb | base / zeb |"
  baseRule="---:|---:|"
fi
echo "| target | file | zeb | feh | display | ratio |$baseHead"
echo "|---|---|---:|---:|---:|---:|$baseRule"
for mode in window root; do
  for fmt in jpg ppm; do
    z=$(median "times/$mode-$fmt-zeb")
    f=$(median "times/$mode-$fmt-feh")
    d=$(median "times/$mode-$fmt-display")
    ratio=$(awk -v z="$z" -v f="$f" -v d="$d" 'BEGIN {
      best = f; if (d != "fail" && (best == "fail" || d + 0 < best + 0)) best = d
      if (z == "fail" || best == "fail" || z + 0 == 0) print "-"; else printf "%.2f", best / z }')
    baseCols=
    if [ -n "$base" ]; then
      b=$(median "times/$mode-$fmt-base")
      baseCols=" $b | $(awk -v z="$z" -v b="$b" 'BEGIN {
        if (z == "fail" || b == "fail" || z + 0 == 0) print "-"; else printf "%.2f", b / z }') |"
    fi
    echo "| $mode | ${fmt^^} | $z | $f | $d | $ratio |$baseCols"
  done
done
z=$(median "times/fitted-zeb")
f=$(median "times/fitted-feh")
ratio=$(awk -v z="$z" -v f="$f" 'BEGIN {
  if (z == "fail" || f == "fail" || z + 0 == 0) print "-"; else printf "%.2f", f / z }')
echo "| fitted 1280 x 1024 (zeb -shrink, feh --scale-down) | JPG 6000 x 4000 | $z | $f | | $ratio |"
