# The debug library keeps its assertions, whatever the build type of its tree.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_COMPILER=... -DNM=...
#         -DDEBUG_LIBRARY=... -DRELEASE_LIBRARY=... -P check_debug_library.cmake
#
# 1. The libraries of this tree: the debug one calls __assert_fail (its
#    assertions were compiled in), the release one does not.
# 2. For each build type a tree may be configured with, a configure in
#    WORK_DIR gives the command line that compiles the debug library's
#    sources; that command, run on a probe source, must see BRLX_DEBUG, no
#    NDEBUG and no optimisation.
cmake_minimum_required(VERSION 3.25)

set(status 0)
macro(fail text)
  message("FAIL: ${text}")
  set(status 1)
endmacro()

foreach(variable SOURCE_DIR WORK_DIR CXX_COMPILER NM DEBUG_LIBRARY RELEASE_LIBRARY)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# ---- 1. The built libraries -------------------------------------------------
foreach(library IN ITEMS "${DEBUG_LIBRARY}" "${RELEASE_LIBRARY}")
  execute_process(COMMAND "${NM}" -D --undefined-only "${library}" RESULT_VARIABLE result OUTPUT_VARIABLE symbols)
  if(NOT result EQUAL 0)
    fail("nm failed on ${library}")
    continue()
  endif()
  string(REGEX MATCH "[ \t]__assert_fail(@|\n)" calls "${symbols}")
  if(library STREQUAL DEBUG_LIBRARY AND NOT calls)
    fail("${library} does not call __assert_fail: its assertions are compiled out")
  elseif(library STREQUAL RELEASE_LIBRARY AND calls)
    fail("${library} calls __assert_fail: the release library has assertions")
  endif()
endforeach()

# ---- 2. The debug library's compile flags under every build type -----------
set(probe "${WORK_DIR}/debug_probe.cpp")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${probe}" [=[
#ifndef BRLX_DEBUG
#error "BRLX_DEBUG is not defined"
#endif
#ifdef NDEBUG
#error "NDEBUG is defined: assertions are compiled out"
#endif
#ifdef __OPTIMIZE__
#error "the debug library is optimised"
#endif
#include <cassert>
int main() {
  assert(sizeof(int) > 0);
  return 0;
}
]=])

foreach(buildType IN ITEMS Release RelWithDebInfo MinSizeRel Debug None)
  set(tree "${WORK_DIR}/${buildType}")
  file(REMOVE_RECURSE "${tree}")
  set(typeOption -DCMAKE_BUILD_TYPE=${buildType})
  if(buildType STREQUAL None)
    set(typeOption -DCMAKE_BUILD_TYPE=)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${tree}" ${typeOption} -DBRLX_BUILD_TESTS=OFF
                          -DBRLX_SANITIZE=OFF "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("${buildType}: configure failed:\n${output}")
    continue()
  endif()
  file(READ "${tree}/compile_commands.json" commands)
  string(JSON count LENGTH "${commands}")
  math(EXPR last "${count} - 1")
  set(command "")
  foreach(i RANGE ${last})
    string(JSON entry GET "${commands}" ${i} command)
    if(entry MATCHES " -o [^ ]*brellix_dbg\\.dir/")
      set(command "${entry}")
      break()
    endif()
  endforeach()
  if(command STREQUAL "")
    fail("${buildType}: no compile command of the debug library in compile_commands.json")
    continue()
  endif()
  # The same compiler and flags on the probe: drop the object, the source and
  # the dependency file options.
  separate_arguments(arguments UNIX_COMMAND "${command}")
  set(probeCommand "")
  set(skipNext FALSE)
  foreach(argument IN LISTS arguments)
    if(skipNext)
      set(skipNext FALSE)
    elseif(argument MATCHES "^-(o|c|MT|MF|MQ)$")
      set(skipNext TRUE)
    elseif(NOT argument MATCHES "^-(MD|MMD)$")
      list(APPEND probeCommand "${argument}")
    endif()
  endforeach()
  execute_process(COMMAND ${probeCommand} -fsyntax-only "${probe}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("${buildType}: the debug library's flags (${command}) give:\n${output}")
  else()
    message("${buildType}: the debug library compiles with assertions, unoptimised")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")

if(status)
  message(FATAL_ERROR "the debug library is not built as the debug configuration")
endif()
