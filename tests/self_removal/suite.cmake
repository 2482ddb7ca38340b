# The uninstaller's last act without its window: a small program that
# schedules its own removal and exits, copied into test folders.
if(NOT TARGET vantiro_self_removal_child)
  add_executable(vantiro_self_removal_child ${dir}/helper/self_removal_child.cpp)
  set_target_properties(vantiro_self_removal_child PROPERTIES
    OUTPUT_NAME self_removal_child RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_helpers)
  target_link_libraries(vantiro_self_removal_child PRIVATE vantiro_core)
endif()
add_dependencies(${target} vantiro_self_removal_child)
