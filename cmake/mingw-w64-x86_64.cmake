# Cross build for 64-bit Windows from Debian with mingw-w64 (POSIX threads).
# The programs are linked fully static, so the .exe files need no mingw DLLs,
# and run here under wine, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNIX_MINGW_TRIPLE}-windres)

# Headers and libraries come only from the mingw sysroot (zlib lives there) or
# from paths given explicitly, such as OpenCV_DIR; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VARNIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VARNIX_WINE NAMES wine wine64 PATHS /usr/lib/wine)
  if(VARNIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNIX_WINE})
  endif()
endif()
