#!/usr/bin/env bash
# Cross-builds the parts of OpenCV the programs use (core, imgproc, imgcodecs
# with PNG only) as static Windows libraries, from Debian's own source packages:
# opencv and libpng1.6 from deb-src, zlib from libz-mingw-w64-dev.
# The result lands in $BUILD_DIR/opencv-install and is kept: a second run
# returns at once. Takes about 6 to 7 minutes on 2 cores.
#
# Usage: scripts/windows/build-opencv.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(realpath -m "${1:-$root/build-windows}")"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${VARNIX_JOBS:-2}"

src_dir="$build_dir/src"
png_prefix="$build_dir/libpng-install"
opencv_prefix="$build_dir/opencv-install"
done_mark="$opencv_prefix/.varnix-complete"
sysroot=/usr/x86_64-w64-mingw32

if [ -f "$done_mark" ]; then
  echo "OpenCV for Windows already built in $opencv_prefix"
  exit 0
fi

mkdir -p "$src_dir"

script=build-opencv.sh
# shellcheck source=../opencv-lean.sh
source "$root/scripts/opencv-lean.sh"

png_src="$(fetch_source libpng1.6)"
opencv_src="$(fetch_source opencv)"

zlib_options=(
  -DZLIB_INCLUDE_DIR="$sysroot/include"
  -DZLIB_LIBRARY="$sysroot/lib/libz.a"  # the static one, not libz.dll.a
)

echo "== libpng ($png_src)"
logged "$build_dir/libpng-configure.log" cmake -S "$png_src" -B "$build_dir/libpng-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$png_prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_FRAMEWORK=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXPORT=ON \
  "${zlib_options[@]}"
logged "$build_dir/libpng-build.log" cmake --build "$build_dir/libpng-build" -j "$jobs"
logged "$build_dir/libpng-install.log" cmake --install "$build_dir/libpng-build"

echo "== OpenCV ($opencv_src)"
logged "$build_dir/opencv-configure.log" cmake -S "$opencv_src" -B "$build_dir/opencv-build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$opencv_prefix" \
  "${opencv_lean_options[@]}" \
  -DWITH_PNG=ON \
  -DPNG_PNG_INCLUDE_DIR="$png_prefix/include" \
  -DPNG_LIBRARY_RELEASE="$png_prefix/lib/libpng16.a" \
  -DPNG_LIBRARY="$png_prefix/lib/libpng16.a" \
  "${zlib_options[@]}"
logged "$build_dir/opencv-build.log" cmake --build "$build_dir/opencv-build" -j "$jobs"
logged "$build_dir/opencv-install.log" cmake --install "$build_dir/opencv-build"

touch "$done_mark"
echo "OpenCV for Windows installed in $opencv_prefix"
