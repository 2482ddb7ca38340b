# GoogleTest from the distribution's sources, cross-compiled like the
# program.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Paths the tests hand to Windows programs: the build folder as Wine's Z:
# drive sees it.
string(REPLACE "/" "\\\\" VANTIRO_BUILD_DIR_WIN "Z:${CMAKE_BINARY_DIR}")
string(REPLACE "/" "\\\\" VANTIRO_SOURCE_DIR_WIN "Z:${CMAKE_SOURCE_DIR}")

# Each test executable carries the build's own payload, like the program.
set(VANTIRO_TEST_PAYLOAD_SOURCE ${CMAKE_BINARY_DIR}/generated/VANTIRO_Setup_payload.cpp)

# Fixtures shared by the suites.
file(GLOB VANTIRO_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(vantiro_test_support STATIC ${VANTIRO_TEST_SUPPORT_SOURCES})
target_include_directories(vantiro_test_support PUBLIC ${VANTIRO_SRC} ${CMAKE_SOURCE_DIR}/tests)
# The test programs are not started from a hostile folder and may import
# comctl32 to set up the windows they drive.
target_link_libraries(vantiro_test_support PUBLIC vantiro_core gtest comctl32)
target_compile_definitions(vantiro_test_support PRIVATE
  VANTIRO_BUILD_DIR=L"${VANTIRO_BUILD_DIR_WIN}"
  VANTIRO_SOURCE_DIR=L"${VANTIRO_SOURCE_DIR_WIN}")

# Every test under Wine runs in a fresh prefix of its own, with its own
# wineserver and virtual display (tests/support/own_prefix.sh), so that
# `ctest -j` runs them side by side.
set(VANTIRO_TEST_PREFIXES ${CMAKE_BINARY_DIR}/wineprefixes)
function(vantiro_add_wine_test name)
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/own_prefix.sh
                                ${VANTIRO_TEST_PREFIXES}/${name} ${ARGN})
endfunction()

# Suites split into shards that run side by side (GoogleTest's own
# sharding), the longest ones, so that no one of them keeps the run waiting
# at its end.
set(VANTIRO_SUITE_SHARDS_ui 2)
set(VANTIRO_SUITE_SHARDS_uninstall 2)
# The suites (or shards) that take longest start first, also in a first run,
# before CTest has timings of its own.
set(VANTIRO_LONG_SUITES ui uninstall install reliability)

# For a suite.cmake: the suite's plain run (each of its shards) leaves out
# the tests that `filter` names (a GoogleTest filter) to a run of their own.
function(vantiro_suite_leaves_out filter)
  foreach(test ${suite_tests})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${filter}")
  endforeach()
endfunction()

# For a suite.cmake: runs the suite once more as root without DAC override
# (tests/support/without_dac_override.sh, through capsh), where folders can
# be unreadable to it, for its WithoutDacOverride tests; the plain run
# leaves those tests out.
function(vantiro_add_without_dac_override_run suite target)
  vantiro_suite_leaves_out("WithoutDacOverride.*")
  add_test(NAME ${suite}_without_dac_override
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/without_dac_override.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> --gtest_color=no
                   --gtest_filter=WithoutDacOverride.*)
  # Its prefix is named after the suite's, so that the runs of two suites
  # do not wait for each other's.
  # Run alone: with other suites beside it, a host chmod was seen not to
  # reach the probe of a folder made read-only in time.
  set_tests_properties(${suite}_without_dac_override PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
                       ENVIRONMENT "WINEPREFIX=${VANTIRO_TEST_PREFIXES}/${suite}")
endfunction()

file(GLOB VANTIRO_TEST_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${VANTIRO_TEST_DIRS})
  if(NOT IS_DIRECTORY ${dir} OR dir MATCHES "/support$")
    continue()
  endif()
  file(GLOB suite_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT suite_sources)
    continue()
  endif()
  get_filename_component(suite ${dir} NAME)
  set(target ${suite}_tests)
  add_executable(${target} ${suite_sources} ${VANTIRO_TEST_PAYLOAD_SOURCE})
  target_include_directories(${target} PRIVATE ${VANTIRO_SRC} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE vantiro_test_support vantiro_core gtest gtest_main version
                        ws2_32)
  target_compile_definitions(${target} PRIVATE
    VANTIRO_BUILD_DIR=L"${VANTIRO_BUILD_DIR_WIN}"
    VANTIRO_SOURCE_DIR=L"${VANTIRO_SOURCE_DIR_WIN}")
  add_dependencies(${target} VANTIRO_Setup VANTIRO_Setup_nopayload vantiro_sample_renderer
                   vantiro_sample_vulkanrt vantiro_sample_plugin)
  set(shards ${VANTIRO_SUITE_SHARDS_${suite}})
  if(shards)
    set(suite_tests)
    math(EXPR last_shard "${shards} - 1")
    foreach(shard RANGE ${last_shard})
      list(APPEND suite_tests ${suite}_shard_${shard})
      vantiro_add_wine_test(${suite}_shard_${shard} ${CMAKE_CROSSCOMPILING_EMULATOR}
                            $<TARGET_FILE:${target}> --gtest_color=no)
      set_tests_properties(${suite}_shard_${shard} PROPERTIES
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    set(suite_tests ${suite})
    vantiro_add_wine_test(${suite} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>
                          --gtest_color=no)
  endif()
  set_tests_properties(${suite_tests} PROPERTIES TIMEOUT 900)
  if(suite IN_LIST VANTIRO_LONG_SUITES)
    set_tests_properties(${suite_tests} PROPERTIES COST 100)
  endif()
  if(EXISTS ${dir}/suite.cmake)
    include(${dir}/suite.cmake)
  endif()
endforeach()

# The winget manifest, written from the built program by
# tools/winget_manifest.py, checked against the official schemas (kept
# beside the clone, not in it) and run the way winget runs it.
get_filename_component(VANTIRO_WINGET_SCHEMAS_DEFAULT ${CMAKE_SOURCE_DIR}/../shared/winget-schemas ABSOLUTE)
set(VANTIRO_WINGET_SCHEMAS ${VANTIRO_WINGET_SCHEMAS_DEFAULT} CACHE PATH
    "Folder of the winget manifest JSON schemas 1.10.0")
vantiro_add_wine_test(winget python3 ${CMAKE_SOURCE_DIR}/tests/winget/winget_manifest_test.py
                      --program $<TARGET_FILE:VANTIRO_Setup> --schemas ${VANTIRO_WINGET_SCHEMAS}
                      --wine ${CMAKE_CROSSCOMPILING_EMULATOR} --work ${CMAKE_BINARY_DIR}/winget_test)
set_tests_properties(winget PROPERTIES TIMEOUT 600)

# The signed build end to end (tests/signing/signed_build.sh): a build
# folder of its own with a throwaway certificate, an install of what it
# built, the signatures checked. It compiles the program once more, from the
# compiler cache when this build uses one: the folder lies beside this one,
# at the same depth, since the cache keys on the source paths as seen from
# the build folder.
vantiro_add_wine_test(signing bash ${CMAKE_SOURCE_DIR}/tests/signing/signed_build.sh
                      ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}-signing $<TARGET_FILE:VANTIRO_Setup>
                      "${CMAKE_CXX_COMPILER_LAUNCHER}")
# Started first: in a run without the compiler cache its build is the
# longest test.
set_tests_properties(signing PROPERTIES TIMEOUT 1800 COST 200)
