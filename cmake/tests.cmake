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

# For a suite.cmake: runs the suite once more as root without DAC override
# (tests/support/without_dac_override.sh, through capsh), where folders can
# be unreadable to it, for its WithoutDacOverride tests; the plain run
# leaves those tests out.
function(vantiro_add_without_dac_override_run suite target)
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT "GTEST_FILTER=-WithoutDacOverride.*")
  add_test(NAME ${suite}_without_dac_override
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/without_dac_override.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> --gtest_color=no
                   --gtest_filter=WithoutDacOverride.*)
  set_tests_properties(${suite}_without_dac_override PROPERTIES TIMEOUT 300)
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
  add_test(NAME ${suite} COMMAND ${target} --gtest_color=no)
  set_tests_properties(${suite} PROPERTIES TIMEOUT 900)
  if(EXISTS ${dir}/suite.cmake)
    include(${dir}/suite.cmake)
  endif()
endforeach()

# The signed build end to end (tests/signing/signed_build.sh): a build
# folder of its own with a throwaway certificate, an install of what it
# built, the signatures checked. It compiles the program once more, from the
# compiler cache when this build uses one: the folder lies beside this one,
# at the same depth, since the cache keys on the source paths as seen from
# the build folder.
add_test(NAME signing
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/signing/signed_build.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_BINARY_DIR}-signing $<TARGET_FILE:VANTIRO_Setup>
                 "${CMAKE_CXX_COMPILER_LAUNCHER}")
set_tests_properties(signing PROPERTIES TIMEOUT 1800)
