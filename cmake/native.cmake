# Native build of the portable payload code (container reader, packer,
# plugin-archive reader) for fuzzing and sanitizers.
#
# VANTIRO_FUZZ=ON (clang only; tools/fuzz.sh) instruments everything for
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer and adds
# the fuzz targets of fuzz/.
option(VANTIRO_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(VANTIRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VANTIRO_FUZZ needs clang (CXX=clang++)")
  endif()
  set(VANTIRO_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer -g)
  add_compile_options(${VANTIRO_SANITIZERS} -fsanitize=fuzzer-no-link)
  add_link_options(${VANTIRO_SANITIZERS})
endif()

find_package(ZLIB REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/libdeflate.cmake)
set(VANTIRO_NATIVE_SOURCES
  ${VANTIRO_SRC}/common/text.cpp
  ${VANTIRO_SRC}/common/text_posix.cpp
  ${VANTIRO_SRC}/common/os_error_posix.cpp
  ${VANTIRO_SRC}/common/file_io_posix.cpp
  ${VANTIRO_SRC}/common/console_posix.cpp)
file(GLOB VANTIRO_NATIVE_PAYLOAD_SOURCES CONFIGURE_DEPENDS ${VANTIRO_SRC}/payload/*.cpp)
add_library(vantiro_payload STATIC ${VANTIRO_NATIVE_SOURCES} ${VANTIRO_NATIVE_PAYLOAD_SOURCES}
            ${CMAKE_SOURCE_DIR}/src/payload/no_embedded_payload_posix.cpp)
target_include_directories(vantiro_payload PUBLIC ${VANTIRO_SRC})
target_link_libraries(vantiro_payload PUBLIC vantiro_libdeflate ZLIB::ZLIB)

# The portable reader tests, natively (sanitizers can be added with
# CMAKE_CXX_FLAGS).
find_package(GTest)
if(GTest_FOUND)
  add_executable(payload_native_tests ${CMAKE_SOURCE_DIR}/tests/payload/container_test.cpp)
  target_include_directories(payload_native_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(payload_native_tests PRIVATE vantiro_payload GTest::gtest GTest::gtest_main)
  add_test(NAME payload_native COMMAND payload_native_tests)
endif()

if(VANTIRO_FUZZ)
  foreach(fuzzer payload rbz)
    add_executable(fuzz_${fuzzer} ${CMAKE_SOURCE_DIR}/fuzz/${fuzzer}_fuzzer.cpp)
    target_link_libraries(fuzz_${fuzzer} PRIVATE vantiro_payload)
    target_link_options(fuzz_${fuzzer} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
