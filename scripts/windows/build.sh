#!/usr/bin/env bash
# Cross-builds varnix.exe, lumetra-sim.exe and the unit tests for 64-bit Windows
# with mingw-w64, statically linked, against the OpenCV of build-opencv.sh.
#
# Usage: scripts/windows/build.sh [BUILD_DIR]   (default: build-windows)
# The programs land in BUILD_DIR/varnix.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(realpath -m "${1:-$root/build-windows}")"
jobs="${VARNIX_JOBS:-2}"

bash "$root/scripts/windows/build-opencv.sh" "$build_dir"

# The install keeps its package files below the architecture and runtime
# (x64/mingw/staticlib); the top-level OpenCVConfig.cmake picks them.
opencv_dir="$build_dir/opencv-install"
if [ ! -f "$opencv_dir/OpenCVConfig.cmake" ]; then
  opencv_dir="$(dirname "$(find "$build_dir/opencv-install" -name OpenCVConfig.cmake | head -n 1)")"
fi

# GCC 12 optimising reports false -Warray-bounds and -Wstringop-overflow in
# std::vector's inlined insert code (GCC bugs 105545, 107852); they stay
# warnings, every other warning is an error.
cmake -S "$root" -B "$build_dir/varnix" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-Wno-error=array-bounds -Wno-error=stringop-overflow" \
  -DOpenCV_DIR="$opencv_dir" \
  -DVARNIX_WERROR=ON >"$build_dir/varnix-configure.log" ||
  { tail -n 40 "$build_dir/varnix-configure.log" >&2; exit 1; }
cmake --build "$build_dir/varnix" -j "$jobs" --target varnix lumetra-sim varnix_tests \
  >"$build_dir/varnix-build.log" 2>&1 ||
  { tail -n 60 "$build_dir/varnix-build.log" >&2; echo "build.sh: see $build_dir/varnix-build.log" >&2; exit 1; }
echo "Windows programs in $build_dir/varnix: varnix.exe lumetra-sim.exe tests/varnix_tests.exe"
