# The window tests run with the program's own resources: the manifest that
# selects common controls 6 and per-monitor DPI awareness, and the icon.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/res/setup.rc)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/res)
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/setup.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/setup.manifest;${CMAKE_SOURCE_DIR}/res/vantiro.ico")
# Stand-in Vulkan loaders (made by the prerequisites suite) for the
# machine summary.
add_dependencies(${target} vantiro_fixture_vulkan_1_4_304_0 vantiro_fixture_vulkan_1_2_198_0)

# The screenshot driver of tools/screenshots.sh: the real window brought
# into its states, with the program's resources and the build's payload.
# Built on demand only.
add_executable(vantiro_window_states EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/tools/screenshots/window_states.cpp ${CMAKE_SOURCE_DIR}/res/setup.rc
  ${VANTIRO_TEST_PAYLOAD_SOURCE})
target_include_directories(vantiro_window_states PRIVATE ${VANTIRO_SRC} ${CMAKE_SOURCE_DIR}/tests
                           ${CMAKE_SOURCE_DIR}/res)
target_link_libraries(vantiro_window_states PRIVATE vantiro_test_support vantiro_core gtest)
target_link_options(vantiro_window_states PRIVATE -municode)
set_target_properties(vantiro_window_states PROPERTIES OUTPUT_NAME window_states
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_dependencies(vantiro_window_states VANTIRO_Setup)
