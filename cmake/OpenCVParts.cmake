# Provides the imported target varnix::opencv (core, imgproc, imgcodecs). The simulator
# draws its pictures with imgproc.
# Debian ships the -dev packages for single modules without OpenCVConfig.cmake, so
# fall back to finding the headers and libraries directly.
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
add_library(varnix::opencv INTERFACE IMPORTED)
if(OpenCV_FOUND)
  target_include_directories(varnix::opencv INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(varnix::opencv INTERFACE ${OpenCV_LIBS})
else()
  find_path(VARNIX_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(VARNIX_OPENCV_CORE opencv_core REQUIRED)
  find_library(VARNIX_OPENCV_IMGPROC opencv_imgproc REQUIRED)
  find_library(VARNIX_OPENCV_IMGCODECS opencv_imgcodecs REQUIRED)
  target_include_directories(varnix::opencv INTERFACE ${VARNIX_OPENCV_INCLUDE})
  target_link_libraries(varnix::opencv INTERFACE ${VARNIX_OPENCV_IMGCODECS} ${VARNIX_OPENCV_IMGPROC}
                        ${VARNIX_OPENCV_CORE})
endif()
