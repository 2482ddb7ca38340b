# A setup program carrying a large renderer, so that an install can be
# killed while the renderer is being written; and a second run of this
# suite's full-disk tests with a tiny volume mounted for them (they are
# skipped in the plain run, and where no volume can be mounted).
set(large_dir ${CMAKE_BINARY_DIR}/reliability)
add_custom_command(
  OUTPUT ${large_dir}/large_payload.bin ${large_dir}/VANTIRO_large.exe
  COMMAND python3 ${dir}/make_large.py ${large_dir} ${VANTIRO_SAMPLE_PLUGIN_RBZ}
          $<TARGET_FILE:VANTIRO_Setup_nopayload>
  DEPENDS ${dir}/make_large.py ${VANTIRO_SAMPLE_PLUGIN_RBZ} vantiro_sample_plugin
          VANTIRO_Setup_nopayload
  COMMENT "Writing the large payload container"
  VERBATIM)
add_custom_target(vantiro_large_payload DEPENDS ${large_dir}/large_payload.bin)
vantiro_add_setup_executable(VANTIRO_Setup_large ${large_dir}/large_payload.bin
                             vantiro_large_payload)
set_target_properties(VANTIRO_Setup_large PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${large_dir})
add_dependencies(${target} VANTIRO_Setup_large)

vantiro_suite_leaves_out("TinyVolume.*")
vantiro_add_wine_test(${suite}_tiny_volume bash ${dir}/with_tiny_volume.sh ${large_dir}/tiny_volume
                      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> --gtest_color=no
                      --gtest_filter=TinyVolume.*)
set_tests_properties(${suite}_tiny_volume PROPERTIES TIMEOUT 300)
