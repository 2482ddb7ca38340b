# Setup programs that embed crafted containers, one fault each, so the
# tests can see what the program itself says about them.
set(crafted_dir ${CMAKE_BINARY_DIR}/crafted)
set(crafted_names empty bad_utf8_name unknown_compression corrupt_stream incomplete_stream
    size_mismatch crc_mismatch too_short bad_magic count_past_end stored_past_end)
set(crafted_files)
foreach(crafted ${crafted_names})
  list(APPEND crafted_files ${crafted_dir}/${crafted}.bin)
endforeach()
add_custom_command(
  OUTPUT ${crafted_files}
  COMMAND python3 ${dir}/make_crafted.py ${crafted_dir}
  DEPENDS ${dir}/make_crafted.py
  COMMENT "Writing crafted payload containers"
  VERBATIM)
add_custom_target(vantiro_crafted_containers DEPENDS ${crafted_files})
foreach(crafted ${crafted_names})
  vantiro_add_setup_executable(VANTIRO_Setup_crafted_${crafted} ${crafted_dir}/${crafted}.bin
                               vantiro_crafted_containers)
  set_target_properties(VANTIRO_Setup_crafted_${crafted} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/crafted)
  add_dependencies(${target} VANTIRO_Setup_crafted_${crafted})
endforeach()

# The marker DLL planted under system DLL names, and a program that makes
# the setup program's run-time DLL loads (tests/main/planted_dll_test.cpp).
add_library(vantiro_fixture_marker_dll MODULE ${dir}/fixtures/marker_dll.c)
set_target_properties(vantiro_fixture_marker_dll PROPERTIES
  PREFIX "" OUTPUT_NAME marker
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_fixtures/marker)
target_link_options(vantiro_fixture_marker_dll PRIVATE -nostdlib -Wl,-e,DllMainCRTStartup)
target_link_libraries(vantiro_fixture_marker_dll PRIVATE kernel32)
add_dependencies(${target} vantiro_fixture_marker_dll)

add_executable(vantiro_system_dll_probe ${dir}/helper/system_dll_probe.cpp
               ${CMAKE_BINARY_DIR}/generated/VANTIRO_Setup_nopayload_payload.cpp)
set_target_properties(vantiro_system_dll_probe PROPERTIES
  OUTPUT_NAME system_dll_probe RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_helpers)
target_link_libraries(vantiro_system_dll_probe PRIVATE vantiro_core)
target_link_options(vantiro_system_dll_probe PRIVATE -municode)
add_dependencies(${target} vantiro_system_dll_probe)
