# Run by CTest: the plug-in's dynamic symbol table defines exactly the four
# entry points and the two application-start functions.
#   cmake -DNM=<nm> -DLIBRARY=<path of the plug-in> -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed (${rc}) on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(defined "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) [A-Za-z] ")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT defined)
set(expected _Z21AppStartWithAsyncDestiPPc _Z8AppStartiPPc VChEntry VChEntryEx VirtualChannelEntry VirtualChannelEntryEx)
list(SORT expected)
if(NOT defined STREQUAL expected)
  message(FATAL_ERROR "exported: ${defined}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${defined}")
