# The probe child program shared by the suites that start child processes.
# Included by each suite.cmake that needs it; defines the target once.
if(NOT TARGET vantiro_probe_child)
  add_executable(vantiro_probe_child ${CMAKE_SOURCE_DIR}/tests/process/helper/probe_child.cpp)
  set_target_properties(vantiro_probe_child PROPERTIES
    OUTPUT_NAME probe_child RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_helpers)
  target_link_libraries(vantiro_probe_child PRIVATE shell32)
endif()
