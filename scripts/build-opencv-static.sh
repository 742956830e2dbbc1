#!/usr/bin/env bash
# Builds the parts of OpenCV the release programs use (core, imgproc, imgcodecs
# with PNG and JPEG only) as static Linux libraries from Debian's opencv source
# package, linked with Debian's static libpng, libjpeg-turbo and zlib. A program
# linked with it loads no OpenCV, GDAL or GDCM shared library at start.
# The result lands in $BUILD_DIR/opencv-install and is kept: a second run
# returns at once. Takes about 5 minutes on 2 cores.
#
# Usage: scripts/build-opencv-static.sh [BUILD_DIR]   (default: build-release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(realpath -m "${1:-$root/build-release}")"
jobs="${VARNIX_JOBS:-2}"

src_dir="$build_dir/src"
opencv_prefix="$build_dir/opencv-install"
done_mark="$opencv_prefix/.varnix-complete"
libdir=/usr/lib/x86_64-linux-gnu

if [ -f "$done_mark" ]; then
  echo "Static OpenCV already built in $opencv_prefix"
  exit 0
fi
for archive in libpng16.a libjpeg.a libz.a; do
  if [ ! -f "$libdir/$archive" ]; then
    echo "build-opencv-static.sh: $libdir/$archive is missing (scripts/release.sh installs" \
      "libpng-dev, libjpeg62-turbo-dev and zlib1g-dev)" >&2
    exit 1
  fi
done

mkdir -p "$src_dir"
script=build-opencv-static.sh
# shellcheck source=opencv-lean.sh
source "$root/scripts/opencv-lean.sh"

opencv_src="$(fetch_source opencv)"

echo "== OpenCV ($opencv_src)"
logged "$build_dir/opencv-configure.log" cmake -S "$opencv_src" -B "$build_dir/opencv-build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$opencv_prefix" \
  "${opencv_lean_options[@]}" \
  -DWITH_PNG=ON -DWITH_JPEG=ON \
  -DPNG_PNG_INCLUDE_DIR=/usr/include -DPNG_LIBRARY_RELEASE="$libdir/libpng16.a" \
  -DPNG_LIBRARY="$libdir/libpng16.a" \
  -DJPEG_INCLUDE_DIR=/usr/include -DJPEG_LIBRARY_RELEASE="$libdir/libjpeg.a" \
  -DJPEG_LIBRARY="$libdir/libjpeg.a" \
  -DZLIB_INCLUDE_DIR=/usr/include -DZLIB_LIBRARY_RELEASE="$libdir/libz.a" \
  -DZLIB_LIBRARY="$libdir/libz.a"
# The static archives name the libraries they were found with; check that none
# of them is a shared one.
if grep -E "(PNG|JPEG|ZLIB)_LIBRARY[A-Z_]*:FILEPATH=.*\.so" "$build_dir/opencv-build/CMakeCache.txt"; then
  echo "build-opencv-static.sh: a shared library was picked up, see above" >&2
  exit 1
fi
logged "$build_dir/opencv-build.log" cmake --build "$build_dir/opencv-build" -j "$jobs"
logged "$build_dir/opencv-install.log" cmake --install "$build_dir/opencv-build"

touch "$done_mark"
echo "Static OpenCV installed in $opencv_prefix"
