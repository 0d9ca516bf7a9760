# The control client's tests. Included from the parent folder after
# add_subdirectory(MbcClient), when there is one: the folder's test program
# then holds these files through its glob and gets their dependencies here.
# Without it they are a program of their own.
set(mbc_client_test_deps MediaBridgeControlClient VdiCommon ZevNet)
if(TARGET MediaBridgeControlMbcClientTests)
  target_link_libraries(MediaBridgeControlMbcClientTests PRIVATE ${mbc_client_test_deps})
else()
  add_executable(MediaBridgeControlClientTests
    ${CMAKE_CURRENT_LIST_DIR}/ClientTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClientOverTransportsTests.cpp)
  target_link_libraries(MediaBridgeControlClientTests PRIVATE ${mbc_client_test_deps} TestSupport GTest::gmock)
  target_precompile_headers(MediaBridgeControlClientTests PRIVATE ${ZEV_PCH_HEADERS} <gtest/gtest.h>)
  zev_discover_tests(MediaBridgeControlClientTests)
endif()
