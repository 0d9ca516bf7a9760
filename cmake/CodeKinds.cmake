# Every target of the project is code of one kind, by the folder that
# defines it:
#   product  src/ and bench/: the libraries, the plug-in and the benchmarks
#   test     tests/ and tools/*/tests: the test programs
#   tool     the rest of tools/: the stand-in programs and their libraries
# The product is built with the build type's flags as they are. Test programs
# and tools add ZEV_TEST_CODE_FLAGS: they are compiled more often than they
# are debugged, and the libraries they run stay as optimised as they ship.
#
# Each kind has one precompiled header, compiled once by a target of its own
# (ZevPch_<kind>) with the kind's flags and reused by every target of the
# kind: compiled per target, the headers cost more than most of the units
# they serve. Only targets that link ESS take one: they see its forced
# declarations (src/ESS/BoostThrowHook.h) anyway, and the header ends with
# them, as ESS's own does. The rest compile as they are.

set(ZEV_TEST_CODE_FLAGS "-O1;-g1" CACHE STRING
    "Compile options added to test programs and tools, not to the product (empty: the build type's alone)")

# Test programs and tools compile as unity builds: each batch of their units
# is one translation unit, so the headers and the templates the units share
# are compiled once per batch instead of once per unit. Names in anonymous
# namespaces must therefore differ between the units of one target.
set(ZEV_TEST_CODE_UNITY_BATCH 8 CACHE STRING
    "Units per unity-build batch of test programs and tools (0: no unity build)")

# The product's libraries and the plug-in compile as unity builds too, with
# their flags unchanged: most of their time goes into the Boost, Qt and fmt
# templates that the units of one library share, which a batch instantiates
# and optimises once. The same rule holds: the names a unit keeps to itself
# (anonymous namespaces, static functions, macros) are its own within its
# library. A unit that registers itself from a static object (a deferred
# initialiser, a named entry, a configuration section, a call made at load)
# compiles alone: the linker takes a library's object only where something
# references it, and in a batch the registration would come along with any
# neighbour that a program uses.
set(ZEV_PRODUCT_UNITY_BATCH 16 CACHE STRING
    "Units per unity-build batch of the product's libraries and the plug-in (0: no unity build)")
# Such a unit, as configuring finds it: a namespace-scope object of one of
# the registering types, or a flag initialised by a call.
set(ZEV_LOAD_REGISTRATION_REGEX
    "(DelayInit|DelayInit::Functor|AppEntryItem|CfgExtSect<[A-Za-z_0-9:]+>)[ \t]+[A-Za-z_][A-Za-z_0-9]*[ \t]*[({;]|= [(][A-Za-z_0-9:]+[(][)], true[)]")

# Programs that are not shipped (tests, tools, benchmarks) link with lld where
# the compiler can use it: it links the large test programs several times
# faster than the default linker. The plug-in links as it always has.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZEV_HAVE_LLD)

# What most units include: the standard and Boost basics, Qt's strings, and
# the headers of the log texts (fmt), the file helpers (paths) and the log
# records (times), each in some 150 to 270 units.
set(ZEV_PCH_HEADERS
  <string> <vector> <memory> <functional> <map> <sstream>
  <boost/function.hpp> <boost/shared_ptr.hpp> <boost/optional.hpp>
  <boost/filesystem/path.hpp> <boost/date_time/posix_time/ptime.hpp>
  <fmt/format.h> <fmt/xchar.h>
  <QString> <QMutex>)
set(ZEV_PCH_HEADERS_product ${ZEV_PCH_HEADERS})
set(ZEV_PCH_HEADERS_tool ${ZEV_PCH_HEADERS})
set(ZEV_PCH_HEADERS_test ${ZEV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# zev_code_kind(TARGET OUT): the kind of TARGET's code, by its folder.
function(zev_code_kind target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
  if(dir MATCHES "^tests(/|$)" OR dir MATCHES "^tools/.*/tests(/|$)")
    set(${out} test PARENT_SCOPE)
  elseif(dir MATCHES "^tools(/|$)")
    set(${out} tool PARENT_SCOPE)
  else()
    set(${out} product PARENT_SCOPE)
  endif()
endfunction()

# zev_links_any(TARGET NAMES OUT): whether TARGET links one of the targets
# NAMES, directly or through what it links (generator expressions included:
# link groups, whole archives, link-only items).
function(zev_links_any target names out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item IN_LIST names)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(name IN LISTS names)
      if(links MATCHES "(^|[;:<>,])${name}($|[;<>,])")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
    # Generator expressions name targets between their punctuation.
    string(REGEX REPLACE "[$<>:,]" ";" links "${links}")
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND queue ${link})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# zev_code_flags(TARGET KIND): the compile options of KIND's code (in a
# debug build, the build type's alone), and its unity build.
function(zev_code_flags target kind)
  if(kind STREQUAL "product")
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/src(/|$)" AND ZEV_PRODUCT_UNITY_BATCH GREATER 1)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEV_PRODUCT_UNITY_BATCH})
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
        if(source MATCHES "\\.cpp$")
          file(STRINGS ${source} registrations REGEX "${ZEV_LOAD_REGISTRATION_REGEX}")
          if(registrations)
            set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endif()
      endforeach()
    endif()
  else()
    foreach(flag IN LISTS ZEV_TEST_CODE_FLAGS)
      target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${flag}>)
    endforeach()
    if(ZEV_TEST_CODE_UNITY_BATCH GREATER 1)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZEV_TEST_CODE_UNITY_BATCH})
      # GCC takes a unit included by the batch for a header, and warns about
      # every test whose fixture lives in the unit's anonymous namespace; in
      # the unit's own file, where it is defined, that is what it should be.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# zev_pch_donor(KIND): the target that compiles KIND's header, made on first
# use.
function(zev_pch_donor kind)
  set(donor ZevPch_${kind})
  if(TARGET ${donor})
    return()
  endif()
  set(unit ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "// Compiles the precompiled header of the ${kind} code.\n")
  add_library(${donor} OBJECT EXCLUDE_FROM_ALL ${unit})
  target_include_directories(${donor} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${donor} PRIVATE Qt5::Core Boost::headers fmt::fmt)
  if(kind STREQUAL "test")
    target_link_libraries(${donor} PRIVATE GTest::gmock)
  endif()
  zev_code_flags(${donor} ${kind})
  set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
  # Named by its path below src/, not by the checkout's: the header's text is
  # then the same in every clone, and ccache finds the header, and with it
  # every unit that uses it, whichever clone compiled them first.
  target_precompile_headers(${donor} PRIVATE ${ZEV_PCH_HEADERS_${kind}} [["ESS/BoostThrowHook.h"]])
endfunction()

# zev_apply_code_kinds(): gives every target of the project that compiles
# code the flags of its kind, and the header of its kind when it links ESS.
# Called once, after every folder.
function(zev_apply_code_kinds)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${own})
  endwhile()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR target MATCHES "^ZevPch_")
      continue()
    endif()
    zev_code_kind(${target} kind)
    zev_code_flags(${target} ${kind})
    get_target_property(dir ${target} SOURCE_DIR)
    if(ZEV_HAVE_LLD AND NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/src(/|$)")
      target_link_options(${target} PRIVATE -fuse-ld=lld)
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    zev_links_any(${target} "ESS_archive" links_ess)
    if(links_ess AND NOT own)
      # A program among the tests that does not link GoogleTest (a helper
      # process, a probe library) takes the header without it.
      set(pch ${kind})
      if(kind STREQUAL "test")
        zev_links_any(${target} "GTest::gtest;GTest::gmock;GTest::gtest_main;GTest::gmock_main" links_gtest)
        if(NOT links_gtest)
          set(pch tool)
        endif()
      endif()
      zev_pch_donor(${pch})
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ZevPch_${pch})
    endif()
  endforeach()
endfunction()
