# Debian packages the project needs, and a function that installs those that
# are missing (a machine that has them all spends no time in apt-get).

# libavif, libheif and libjxl are loaded when a file of theirs is met, and
# Little CMS (liblcms2) when a picture's colours are first converted: the
# build needs their headers, the program their run-time packages (without
# them it reads every other format, and shows colours as stored).
BUILD_PACKAGES=(cmake ninja-build g++ pkgconf libx11-dev libx11-xcb-dev libxext-dev libjpeg-dev libpng-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libwebp-dev libtiff-dev libavif-dev libheif-dev libjxl-dev
  liblcms2-dev)
RUNTIME_PACKAGES=(libavif15 libheif1 libjxl0.7 liblcms2-2)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" googletest libgtest-dev libgmock-dev libbenchmark-dev
  gzip bzip2 xz-utils zstd ncompress xvfb xauth libxtst-dev clang libclang-rt-14-dev netpbm
  libjpeg-turbo-progs groff-base desktop-file-utils "${RUNTIME_PACKAGES[@]}" libavif-bin
  libheif-examples libjxl-tools webp libtiff-tools imagemagick libgs10-common libimage-exiftool-perl)

ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}
