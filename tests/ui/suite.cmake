# The window tests run with the program's own resources: the manifest that
# selects common controls 6 and per-monitor DPI awareness, and the icon.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/res/setup.rc)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/res)
set_source_files_properties(${CMAKE_SOURCE_DIR}/res/setup.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/setup.manifest;${CMAKE_SOURCE_DIR}/res/vantiro.ico")
# Stand-in Vulkan loaders (made by the prerequisites suite) for the
# machine summary.
add_dependencies(${target} vantiro_fixture_vulkan_1_4_304_0 vantiro_fixture_vulkan_1_2_198_0)
