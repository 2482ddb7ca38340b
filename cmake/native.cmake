# Native build of the portable payload code (container reader, packer,
# plugin-archive reader) for fuzzing and sanitizers.
find_package(ZLIB REQUIRED)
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
target_link_libraries(vantiro_payload PUBLIC ZLIB::ZLIB)

# The portable reader tests, natively (sanitizers can be added with
# CMAKE_CXX_FLAGS).
find_package(GTest)
if(GTest_FOUND)
  add_executable(payload_native_tests ${CMAKE_SOURCE_DIR}/tests/payload/container_test.cpp)
  target_include_directories(payload_native_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(payload_native_tests PRIVATE vantiro_payload GTest::gtest GTest::gtest_main)
  add_test(NAME payload_native COMMAND payload_native_tests)
endif()
