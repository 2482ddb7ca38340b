# Sample stand-ins for the files the wider product build delivers, so that
# the setup program installs something real out of the box.
set(VANTIRO_SAMPLES_DIR ${CMAKE_BINARY_DIR}/samples)

add_executable(vantiro_sample_renderer WIN32 ${CMAKE_SOURCE_DIR}/samples/renderer/main.cpp)
set_target_properties(vantiro_sample_renderer PROPERTIES
  OUTPUT_NAME VANTIRO RUNTIME_OUTPUT_DIRECTORY ${VANTIRO_SAMPLES_DIR})
target_link_libraries(vantiro_sample_renderer PRIVATE user32 gdi32 shell32)

add_executable(vantiro_sample_vulkanrt WIN32 ${CMAKE_SOURCE_DIR}/samples/vulkanrt/main.cpp)
set_target_properties(vantiro_sample_vulkanrt PROPERTIES
  OUTPUT_NAME VulkanRT RUNTIME_OUTPUT_DIRECTORY ${VANTIRO_SAMPLES_DIR})

file(GLOB_RECURSE VANTIRO_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/plugin/*)
add_custom_command(
  OUTPUT ${VANTIRO_SAMPLES_DIR}/VANTIRO_RivaRare.rbz
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/make_rbz.py ${CMAKE_SOURCE_DIR}/samples/plugin
          ${VANTIRO_SAMPLES_DIR}/VANTIRO_RivaRare.rbz
  DEPENDS ${VANTIRO_PLUGIN_SOURCES} ${CMAKE_SOURCE_DIR}/tools/make_rbz.py
  COMMENT "Building the sample plugin archive"
  VERBATIM)
add_custom_target(vantiro_sample_plugin ALL DEPENDS ${VANTIRO_SAMPLES_DIR}/VANTIRO_RivaRare.rbz)

set(VANTIRO_SAMPLE_APP_EXE ${VANTIRO_SAMPLES_DIR}/VANTIRO.exe)
set(VANTIRO_SAMPLE_PLUGIN_RBZ ${VANTIRO_SAMPLES_DIR}/VANTIRO_RivaRare.rbz)
set(VANTIRO_SAMPLE_VULKAN_RT ${VANTIRO_SAMPLES_DIR}/VulkanRT.exe)
