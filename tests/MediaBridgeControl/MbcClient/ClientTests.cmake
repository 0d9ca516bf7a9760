# The control client's tests, a program of their own next to the folder's
# transport-factory tests. Included from the parent folder.
add_executable(MediaBridgeControlClientTests
  ${CMAKE_CURRENT_LIST_DIR}/ClientTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientOverTransportsTests.cpp)
target_link_libraries(MediaBridgeControlClientTests PRIVATE MediaBridgeControlClient VdiCommon ZevNet TestSupport
  GTest::gmock)
target_precompile_headers(MediaBridgeControlClientTests PRIVATE ${ZEV_PCH_HEADERS} <gtest/gtest.h>)
zev_discover_tests(MediaBridgeControlClientTests)
