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

# Both windows on the screens they must fit, each a virtual display and a
# Wine prefix of its own with the screen DPI set as a user sets it: a
# 1920 x 1080 laptop screen at 150 % and a 1366 x 768 one at 100 %.
foreach(screen "1080p_144 1920x1080 144" "768p_96 1366x768 96")
  separate_arguments(screen)
  list(GET screen 0 screen_name)
  list(GET screen 1 screen_size)
  list(GET screen 2 screen_dpi)
  add_test(NAME ${suite}_screen_${screen_name}
           COMMAND bash ${dir}/with_screen.sh ${CMAKE_BINARY_DIR}/wineprefix-screen-${screen_name}
                   ${screen_size} ${screen_dpi} $<TARGET_FILE:${target}> --gtest_color=no
                   --gtest_filter=ScreenFit.*)
  # Making a prefix of its own takes Wine a while: started early, it does
  # not keep the run waiting at its end.
  set_tests_properties(${suite}_screen_${screen_name} PROPERTIES TIMEOUT 300 COST 50)
endforeach()

# The screen-reader tests ask through oleacc as assistive technology does
# (uuid first, or IID_IAccessible would be oleacc's import thunk).
target_link_libraries(${target} PRIVATE uuid oleacc)
