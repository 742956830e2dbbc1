# The Windows leg of the tests, included by tests/CMakeLists.txt on Windows:
# Windows-only unit tests join the unit binary, and CTest runs the platform
# layer's, the channel's and the server lock's tests and the end-to-end run of
# varnix.exe with lumetra-sim.exe. A cross build runs them under the
# cross-compiling emulator (wine).
file(GLOB VARNIX_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
target_sources(varnix_tests PRIVATE ${VARNIX_WINDOWS_TEST_SOURCES})

# Tests of the shared files that skip what does not hold on Windows; their
# Windows counterparts are the PlatformWin32 and SharedChannelWin32 tests. Under
# wine two of them cannot pass: wine maps a view one byte larger than its
# section when both end in the same page (the Win32 tests use page-sized steps).
set(VARNIX_WINDOWS_EXCLUDED_TESTS)
if(CMAKE_CROSSCOMPILING)
  list(APPEND VARNIX_WINDOWS_EXCLUDED_TESTS
    Platform.SharedRegionIsCreatedOnceAndSharedByEveryOpener
    SharedChannel.ExistingRegionOfAnotherCapacityIsRefused)
endif()
list(JOIN VARNIX_WINDOWS_EXCLUDED_TESTS ":" VARNIX_WINDOWS_EXCLUDED)

add_test(NAME windows_platform_and_channel
  COMMAND varnix_tests "--gtest_filter=Platform*:SharedChannel*:ServerLock*-${VARNIX_WINDOWS_EXCLUDED}")
set_tests_properties(windows_platform_and_channel PROPERTIES TIMEOUT 300)

# The picture of vision_get_image's image item: scaling and the JPEG and PNG
# encoders of the Windows build's own OpenCV.
add_test(NAME windows_image_item
  COMMAND varnix_tests "--gtest_filter=ImageItem*:ImageTool*:ImageContent*")
set_tests_properties(windows_image_item PROPERTIES TIMEOUT 300)

# Node runs on the build machine; under a cross build it starts both programs
# through the emulator itself (an empty WINE runs them directly).
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " VARNIX_WINE_COMMAND)
add_test(NAME windows_e2e
  COMMAND ${VARNIX_E2E_NODE} --test --test-reporter=spec ${CMAKE_CURRENT_LIST_DIR}/wine_e2e.test.mjs)
set_tests_properties(windows_e2e PROPERTIES
  ENVIRONMENT "VARNIX_EXE=$<TARGET_FILE:varnix>;LUMETRA_SIM_EXE=$<TARGET_FILE:lumetra-sim>;WINE=${VARNIX_WINE_COMMAND}"
  FIXTURES_REQUIRED e2e_node
  TIMEOUT 600)
