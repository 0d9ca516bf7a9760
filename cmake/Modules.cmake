# Helpers that give every folder of src/ one static library, and every library
# one test executable under tests/ with the same relative path.

# Headers common to most translation units, compiled once per target.
set(ZEV_PCH_HEADERS
  <string> <vector> <memory> <functional> <map> <sstream>
  <boost/function.hpp> <boost/shared_ptr.hpp> <boost/optional.hpp>
  <QString> <QMutex>)

# zev_module(NAME [DIRS subdir...] [DEPS target...])
# Builds the .cpp files of the current folder (and of the listed subfolders)
# into the static library NAME.
function(zev_module name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_precompile_headers(${name} PRIVATE ${ZEV_PCH_HEADERS})
    # The foundation libraries call each other in a cycle; repeat them on the
    # link line often enough that every object a caller pulls in resolves.
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  else()
    # A module of headers only (so far).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zev_module_test(NAME [DIRS subdir...] [DEPS target...])
# Builds the .cpp files of the current tests/ folder into one GoogleTest
# executable and registers each test with CTest.
function(zev_module_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} TestSupport GTest::gmock)
  target_precompile_headers(${name} PRIVATE ${ZEV_PCH_HEADERS} <gtest/gtest.h>)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8;TZ=UTC" TIMEOUT 120)
endfunction()
