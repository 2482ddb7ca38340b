include(${CMAKE_SOURCE_DIR}/tests/process/helper/probe_child.cmake)
add_dependencies(${target} vantiro_probe_child)
