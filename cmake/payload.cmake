# Links a copy of the setup program whose read-only data holds the container
# file `container` byte for byte. When the build makes the container, name
# the target that makes it as a third argument, so it is made once before
# any link that embeds it.
function(vantiro_add_setup_executable name container)
  get_filename_component(container "${container}" ABSOLUTE)
  set(VANTIRO_CONTAINER_PATH "${container}")
  set(generated ${CMAKE_BINARY_DIR}/generated/${name}_payload.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/embedded_payload.cpp.in ${generated} @ONLY)
  set_source_files_properties(${generated} PROPERTIES OBJECT_DEPENDS "${container}")
  add_executable(${name} WIN32 ${generated} $<TARGET_OBJECTS:vantiro_entry>)
  target_include_directories(${name} PRIVATE ${VANTIRO_SRC})
  target_link_libraries(${name} PRIVATE vantiro_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Sections page-aligned in the file let the loader map the embedded
  # container from the file, as Windows does anyway; Wine copies an image
  # aligned to 512 bytes into private memory before the program starts (tens
  # of MiB here). The program without payload keeps the smaller alignment:
  # it is the uninstaller every install carries.
  if(NOT container STREQUAL "${CMAKE_SOURCE_DIR}/res/empty_payload.bin")
    target_link_options(${name} PRIVATE -Wl,--file-alignment,4096)
  endif()
  if(ARGC GREATER 2)
    add_dependencies(${name} ${ARGV2})
  endif()
endfunction()

# Packs the payload with the program's own packer, then appends the
# uninstaller entry: the setup program linked without payload.
function(vantiro_pack_payload out)
  get_filename_component(out_dir "${out}" DIRECTORY)
  set(packed ${out_dir}/packed.bin)
  set(operands "${VANTIRO_APP_EXE}" "${VANTIRO_PLUGIN_RBZ}")
  set(depends "${VANTIRO_APP_EXE}" "${VANTIRO_PLUGIN_RBZ}")
  if(VANTIRO_VULKAN_RT)
    list(APPEND operands "${VANTIRO_VULKAN_RT}")
    list(APPEND depends "${VANTIRO_VULKAN_RT}")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:VANTIRO_Setup_nopayload>
            --pack-payload ${packed} ${operands}
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/append_entry.py ${packed} ${out}
            Uninstall_VANTIRO.exe $<TARGET_FILE:VANTIRO_Setup_nopayload>
    DEPENDS VANTIRO_Setup_nopayload ${depends} ${CMAKE_SOURCE_DIR}/tools/append_entry.py
            vantiro_sample_renderer vantiro_sample_vulkanrt vantiro_sample_plugin
    COMMENT "Packing the payload"
    VERBATIM)
  add_custom_target(vantiro_payload_pack ALL DEPENDS ${out})
endfunction()
