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

# Unpacks Debian's source package $1 into $src_dir and prints its directory.
# The source index may list a version (a security update, say) that the mirror
# no longer serves, so every listed version is tried, newest first.
fetch_source() {
  local package="$1" dir version
  dir="$(find "$src_dir" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)"
  if [ -n "$dir" ]; then
    echo "$dir"
    return 0
  fi
  for version in $(apt-cache showsrc "$package" | awk '/^Version:/ {print $2}' | sort -rV); do
    if (cd "$src_dir" && apt-get source -qq "$package=$version" >"$src_dir/$package.log" 2>&1); then
      find "$src_dir" -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1
      return 0
    fi
  done
  echo "build-opencv.sh: cannot fetch the source of $package (see $src_dir/$package.log;" \
    "scripts/windows/install.sh adds the deb-src entry)" >&2
  return 1
}

# Runs a command with its output in the log $1; shows the log's end on failure.
logged() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-opencv.sh: failed, see $log" >&2
    return 1
  fi
}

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
off_options=()
for option in \
  BUILD_SHARED_LIBS BUILD_TESTS BUILD_PERF_TESTS BUILD_EXAMPLES BUILD_opencv_apps BUILD_DOCS \
  BUILD_JAVA BUILD_opencv_java BUILD_opencv_python2 BUILD_opencv_python3 BUILD_opencv_js \
  BUILD_ZLIB BUILD_PNG BUILD_SPNG BUILD_JPEG BUILD_TIFF BUILD_WEBP BUILD_OPENEXR BUILD_JASPER \
  BUILD_OPENJPEG BUILD_PROTOBUF BUILD_ITT BUILD_IPP_IW BUILD_WITH_DEBUG_INFO \
  WITH_IPP WITH_ITT WITH_OPENCL WITH_OPENCLAMDFFT WITH_OPENCLAMDBLAS WITH_OPENCL_D3D11_NV \
  WITH_QUIRC WITH_PROTOBUF WITH_ADE WITH_TIFF WITH_JPEG WITH_WEBP WITH_OPENEXR WITH_JASPER \
  WITH_OPENJPEG WITH_SPNG WITH_GDAL WITH_GDCM WITH_IMGCODEC_HDR WITH_IMGCODEC_SUNRASTER \
  WITH_IMGCODEC_PXM WITH_IMGCODEC_PFM WITH_FFMPEG WITH_GSTREAMER WITH_DSHOW WITH_MSMF \
  WITH_MSMF_DXVA WITH_DIRECTX WITH_WIN32UI WITH_GTK WITH_QT WITH_OPENGL WITH_VTK WITH_CUDA \
  WITH_EIGEN WITH_LAPACK WITH_OPENMP WITH_TBB WITH_HALIDE WITH_VA WITH_VA_INTEL WITH_1394 \
  WITH_V4L WITH_OBSENSOR WITH_CAROTENE WITH_OPENVX WITH_ONNX WITH_TIMVX WITH_LIBREALSENSE \
  WITH_OPENNI WITH_OPENNI2 WITH_PVAPI WITH_XIMEA WITH_ARAVIS WITH_UEYE WITH_MFX WITH_IMGCODEC_GIF \
  OPENCV_GENERATE_PKGCONFIG ENABLE_PRECOMPILED_HEADERS OPENCV_ENABLE_NONFREE; do
  off_options+=("-D$option=OFF")
done

logged "$build_dir/opencv-configure.log" cmake -S "$opencv_src" -B "$build_dir/opencv-build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$opencv_prefix" \
  -DBUILD_LIST=core,imgproc,imgcodecs \
  -DWITH_PNG=ON \
  -DPNG_PNG_INCLUDE_DIR="$png_prefix/include" \
  -DPNG_LIBRARY_RELEASE="$png_prefix/lib/libpng16.a" \
  -DPNG_LIBRARY="$png_prefix/lib/libpng16.a" \
  "${zlib_options[@]}" \
  "${off_options[@]}" \
  -DOPENCV_SKIP_PYTHON_LOADER=ON -DPYTHON_DEFAULT_EXECUTABLE=/bin/false
logged "$build_dir/opencv-build.log" cmake --build "$build_dir/opencv-build" -j "$jobs"
logged "$build_dir/opencv-install.log" cmake --install "$build_dir/opencv-build"

touch "$done_mark"
echo "OpenCV for Windows installed in $opencv_prefix"
