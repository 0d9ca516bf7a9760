# Helpers that give every folder of src/ one static library, and every library
# one test executable under tests/ with the same relative path.

# The foundation: the modules that call each other in a cycle (asserts need
# thread names, threads report through asserts, texts need both). Each one is
# built as the static library <name>_archive (the file is still lib<name>.a),
# and the archives name each other. The target <name> that everyone else links
# is an interface over one link group of all four archives: every link line
# that reaches any of them holds them once, between --start-group and
# --end-group, and the linker rescans the group until the cycle is resolved.
# Whoever links a foundation module by its name gets the group, with or
# without zev_module.
set(ZEV_FOUNDATION Platform ESS Utils Json)
list(TRANSFORM ZEV_FOUNDATION APPEND _archive OUTPUT_VARIABLE zev_foundation_archives)
list(JOIN zev_foundation_archives "," zev_foundation_group)
add_library(ZevFoundation INTERFACE)
target_link_libraries(ZevFoundation INTERFACE "$<LINK_GROUP:RESCAN,${zev_foundation_group}>")

# zev_module(NAME [DIRS subdir...] [DEPS target...])
# Builds the .cpp files of the current folder (and of the listed subfolders)
# into the static library NAME (for a foundation module: NAME_archive, linked
# through NAME).
function(zev_module name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_DIRS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(sources)
    set(library ${name})
    set(deps ${ARG_DEPS})
    if(name IN_LIST ZEV_FOUNDATION)
      set(library ${name}_archive)
      foreach(member IN LISTS ZEV_FOUNDATION)
        list(TRANSFORM deps REPLACE "^${member}$" "${member}_archive")
      endforeach()
      add_library(${name} INTERFACE)
      target_link_libraries(${name} INTERFACE ZevFoundation)
    endif()
    add_library(${library} STATIC ${sources})
    set_target_properties(${library} PROPERTIES OUTPUT_NAME ${name})
    target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${library} PUBLIC ${deps})
  else()
    # A module of headers only (so far).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zev_module_test(NAME [DIRS subdir...] [DEPS target...] [HEAVY filter])
# Builds the .cpp files of the current tests/ folder into one GoogleTest
# executable and registers each test with CTest. The tests that the gtest
# filter HEAVY selects keep four of CTest's job slots each: they work several
# threads hard against a time limit of their own, and must not share a core
# with another test on a small machine (the test command gives CTest two
# slots per core).
function(zev_module_test name)
  cmake_parse_arguments(ARG "" "HEAVY" "DIRS;DEPS" ${ARGN})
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
  if(ARG_HEAVY)
    zev_discover_tests(${name} TEST_FILTER -${ARG_HEAVY})
    zev_discover_tests(${name} TEST_FILTER ${ARG_HEAVY} PROPERTIES PROCESSORS 4)
  else()
    zev_discover_tests(${name})
  endif()
endfunction()

# zev_discover_tests(NAME [TEST_FILTER filter] [PROPERTIES prop value...])
# Registers each test of a GoogleTest executable with CTest (those that the
# gtest filter selects, when given; CTest properties given here override the
# default time limit of 120 s, 900 s in a sanitizer build, whose runs are
# several times slower). The tests, and
# the listing of them at build time, run under "env" (the target's emulator)
# with the locale, TZ=UTC and a temporary folder of the build: every log root
# starts with a "tmp-file" log in the temporary folder, and test processes
# make theirs there. (A list given to gtest_discover_tests as PROPERTIES
# ENVIRONMENT keeps only its first element.)
function(zev_discover_tests name)
  cmake_parse_arguments(ARG "" "TEST_FILTER" "PROPERTIES" ${ARGN})
  set(tmp_dir ${CMAKE_CURRENT_BINARY_DIR}/tmp)
  file(MAKE_DIRECTORY ${tmp_dir})
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "env;LC_ALL=C.UTF-8;TZ=UTC;TMPDIR=${tmp_dir}")
  set(filter)
  if(ARG_TEST_FILTER)
    set(filter TEST_FILTER ${ARG_TEST_FILTER})
  endif()
  set(limit 120)
  if(ZEV_SANITIZE)
    set(limit 900)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES TIMEOUT ${limit} ${ARG_PROPERTIES})
endfunction()
