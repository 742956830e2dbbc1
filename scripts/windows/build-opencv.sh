#!/usr/bin/env bash
# Cross-builds the parts of OpenCV the programs use (core, imgproc, imgcodecs
# with PNG and JPEG only) as static Windows libraries, from Debian's own source
# packages: opencv, libpng1.6 and libjpeg-turbo from deb-src, zlib from
# libz-mingw-w64-dev. The result lands in $BUILD_DIR/opencv-install and is kept:
# a second run returns at once, unless the install was made with other image
# formats (an older PNG-only one is rebuilt). Takes about 8 to 10 minutes on 2
# cores.
#
# Usage: scripts/windows/build-opencv.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(realpath -m "${1:-$root/build-windows}")"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${VARNIX_JOBS:-2}"

src_dir="$build_dir/src"
png_prefix="$build_dir/libpng-install"
jpeg_prefix="$build_dir/libjpeg-install"
opencv_prefix="$build_dir/opencv-install"
done_mark="$opencv_prefix/.varnix-complete"
# What the install holds, written into the mark: a change here rebuilds OpenCV.
recipe="core imgproc imgcodecs: png jpeg"
sysroot=/usr/x86_64-w64-mingw32

if [ -f "$done_mark" ] && [ "$(cat "$done_mark")" = "$recipe" ]; then
  echo "OpenCV for Windows already built in $opencv_prefix"
  exit 0
fi
# A finished install of another recipe is built again from scratch; a build cut
# short goes on where it stopped.
if [ -f "$done_mark" ]; then
  rm -rf "$opencv_prefix" "$build_dir/opencv-build"
fi

mkdir -p "$src_dir"

script=build-opencv.sh
# shellcheck source=../opencv-lean.sh
source "$root/scripts/opencv-lean.sh"

png_src="$(fetch_source libpng1.6)"
jpeg_src="$(fetch_source libjpeg-turbo)"
opencv_src="$(fetch_source opencv)"

zlib_options=(
  -DZLIB_INCLUDE_DIR="$sysroot/include"
  -DZLIB_LIBRARY="$sysroot/lib/libz.a"  # the static one, not libz.dll.a
)

if [ ! -f "$png_prefix/lib/libpng16.a" ]; then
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
fi

# libjpeg-turbo's SIMD code needs nasm; the portable C code is enough for the
# one picture per call that vision_get_image encodes.
if [ ! -f "$jpeg_prefix/lib/libjpeg.a" ]; then
  echo "== libjpeg-turbo ($jpeg_src)"
  logged "$build_dir/libjpeg-configure.log" cmake -S "$jpeg_src" -B "$build_dir/libjpeg-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$jpeg_prefix" \
    -DCMAKE_INSTALL_LIBDIR="$jpeg_prefix/lib" \
    -DCMAKE_INSTALL_INCLUDEDIR="$jpeg_prefix/include" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_JAVA=OFF
  logged "$build_dir/libjpeg-build.log" cmake --build "$build_dir/libjpeg-build" -j "$jobs"
  logged "$build_dir/libjpeg-install.log" cmake --install "$build_dir/libjpeg-build"
  # libjpeg-turbo takes a relative library directory as relative to where it runs.
  if [ ! -f "$jpeg_prefix/lib/libjpeg.a" ]; then
    echo "build-opencv.sh: libjpeg.a is not in $jpeg_prefix/lib (see $build_dir/libjpeg-install.log)" >&2
    exit 1
  fi
fi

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
  -DWITH_JPEG=ON \
  -DJPEG_INCLUDE_DIR="$jpeg_prefix/include" \
  -DJPEG_LIBRARY_RELEASE="$jpeg_prefix/lib/libjpeg.a" \
  -DJPEG_LIBRARY="$jpeg_prefix/lib/libjpeg.a" \
  "${zlib_options[@]}"
logged "$build_dir/opencv-build.log" cmake --build "$build_dir/opencv-build" -j "$jobs"
logged "$build_dir/opencv-install.log" cmake --install "$build_dir/opencv-build"

echo "$recipe" >"$done_mark"
echo "OpenCV for Windows installed in $opencv_prefix"
