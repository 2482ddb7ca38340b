# Stand-in Vulkan loaders: DLLs whose only content is a version block (or,
# for "none", no resource at all), each in its own folder as vulkan-1.dll.
# The no-resource one also serves as the decoy system DLL that must never
# be loaded from the program's folder.
include(${CMAKE_SOURCE_DIR}/tests/process/helper/probe_child.cmake)
add_dependencies(${target} vantiro_probe_child)
target_link_libraries(${target} PRIVATE ws2_32)

set(fixture_root ${CMAKE_BINARY_DIR}/test_fixtures/vulkan)
foreach(fixture_version 1.2.198.0 1.3.0.0 1.4.304.0 2.0.0.0 0.9.0.0 none)
  string(REPLACE "." "_" fixture_id ${fixture_version})
  set(fixture_target vantiro_fixture_vulkan_${fixture_id})
  set(fixture_sources ${dir}/fixtures/loader.c)
  if(NOT fixture_version STREQUAL "none")
    set(FIXTURE_VERSION ${fixture_version})
    string(REPLACE "." "," FIXTURE_VERSION_COMMAS ${fixture_version})
    set(fixture_rc ${CMAKE_BINARY_DIR}/test_fixtures/vulkan_${fixture_id}.rc)
    configure_file(${dir}/fixtures/version.rc.in ${fixture_rc} @ONLY)
    list(APPEND fixture_sources ${fixture_rc})
  endif()
  add_library(${fixture_target} MODULE ${fixture_sources})
  set_target_properties(${fixture_target} PROPERTIES
    PREFIX "" OUTPUT_NAME vulkan-1
    LIBRARY_OUTPUT_DIRECTORY ${fixture_root}/${fixture_version})
  target_link_options(${fixture_target} PRIVATE -nostdlib -Wl,-e,DllMainCRTStartup)
  target_link_libraries(${fixture_target} PRIVATE kernel32)
  add_dependencies(${target} ${fixture_target})
endforeach()

# The stand-in Visual C++ redistributable: the probe child with the
# redistributable's product name; and a copy signed by a signer named
# "Microsoft Corporation" under a root certificate of its own.
add_executable(vantiro_probe_child_vcredist ${CMAKE_SOURCE_DIR}/tests/process/helper/probe_child.cpp
               ${dir}/fixtures/vc_redist_version.rc)
set_target_properties(vantiro_probe_child_vcredist PROPERTIES
  OUTPUT_NAME vc_redist_standin RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_fixtures/vc_redist)
target_link_libraries(vantiro_probe_child_vcredist PRIVATE shell32)
add_dependencies(${target} vantiro_probe_child_vcredist)

find_program(VANTIRO_OPENSSL openssl REQUIRED)
find_program(VANTIRO_OSSLSIGNCODE osslsigncode REQUIRED)
set(signed_standin ${CMAKE_BINARY_DIR}/test_fixtures/vc_redist/signed_by_own_root.exe)
add_custom_command(
  OUTPUT ${signed_standin}
  COMMAND bash ${dir}/fixtures/sign_with_test_root.sh $<TARGET_FILE:vantiro_probe_child_vcredist>
          ${signed_standin} ${CMAKE_BINARY_DIR}/test_fixtures/vc_redist/pki
  DEPENDS vantiro_probe_child_vcredist ${dir}/fixtures/sign_with_test_root.sh
  COMMENT "Signing the redistributable stand-in under a root certificate of its own"
  VERBATIM)
add_custom_target(vantiro_fixture_signed_standin DEPENDS ${signed_standin})
add_dependencies(${target} vantiro_fixture_signed_standin)
