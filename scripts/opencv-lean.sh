# Shared by the two builds of a lean static OpenCV from Debian's source packages
# (scripts/windows/build-opencv.sh and scripts/build-opencv-static.sh); sourced,
# not run. Expects $src_dir (where sources are unpacked) and the name of the
# calling script in $script.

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
  echo "$script: cannot fetch the source of $package (see $src_dir/$package.log;" \
    "scripts/windows/install.sh adds the deb-src entry)" >&2
  return 1
}

# Runs a command with its output in the log $1; shows the log's end on failure.
logged() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$script: failed, see $log" >&2
    return 1
  fi
}

# Every part of OpenCV the programs do not use, switched off: only core, imgproc
# and imgcodecs are built, static, and they load nothing at run time. Each build
# then switches on the image formats it wants (WITH_PNG, WITH_JPEG).
opencv_lean_options=(-DBUILD_LIST=core,imgproc,imgcodecs -DOPENCV_SKIP_PYTHON_LOADER=ON
  -DPYTHON_DEFAULT_EXECUTABLE=/bin/false)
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
  WITH_GPHOTO2 WITH_VULKAN WITH_OPENVINO WITH_WEBNN WITH_HPX WITH_XINE WITH_CLP WITH_TENGINE \
  OPENCV_GENERATE_PKGCONFIG ENABLE_PRECOMPILED_HEADERS OPENCV_ENABLE_NONFREE; do
  opencv_lean_options+=("-D$option=OFF")
done
