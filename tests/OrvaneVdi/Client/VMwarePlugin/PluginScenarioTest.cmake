# plugin_scenario_test(NAME SOURCES file... [TOOLS target...] [DEPS target...]
#                      [DEFINITIONS NAME=value...] [PROPERTIES name value...])
# A GoogleTest program whose scenarios run the built plug-in under vc-host,
# one process tree per test. It is told the paths of vc-host (VC_HOST_EXE),
# of the plug-in (ZEV_PLUGIN) and of every program in TOOLS (desktop-peer as
# DESKTOP_PEER_EXE, media-app as MEDIA_APP_EXE: the name in capitals, '-' as
# '_', then _EXE), and it is built after all of them. PROPERTIES go to every
# test it holds.
function(plugin_scenario_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;TOOLS;DEPS;DEFINITIONS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE TestChildProcess TestSupport ${ARG_DEPS})
  set(paths VC_HOST_EXE="$<TARGET_FILE:vc-host>" ZEV_PLUGIN="$<TARGET_FILE:ZevVMwarePlugin>")
  foreach(tool IN LISTS ARG_TOOLS)
    string(TOUPPER "${tool}_EXE" macro)
    string(REPLACE "-" "_" macro "${macro}")
    list(APPEND paths ${macro}="$<TARGET_FILE:${tool}>")
  endforeach()
  target_compile_definitions(${name} PRIVATE ${paths} ${ARG_DEFINITIONS})
  add_dependencies(${name} vc-host ZevVMwarePlugin ${ARG_TOOLS})
  if(ARG_PROPERTIES)
    zev_discover_tests(${name} PROPERTIES ${ARG_PROPERTIES})
  else()
    zev_discover_tests(${name})
  endif()
endfunction()
