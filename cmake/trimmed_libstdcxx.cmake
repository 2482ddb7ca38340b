# libstdc++'s std::filesystem::path member without its conversions through
# the C++ locale (tools/trim_fs_path.sh says why), linked by every copy of
# the setup program ahead of libstdc++ itself. It keeps the uninstaller that
# every install leaves behind at about half its size. The tests link the
# whole library.
option(VANTIRO_TRIM_LIBSTDCXX
       "Link the setup programs with libstdc++'s path code minus its locale conversions" ON)

if(VANTIRO_TRIM_LIBSTDCXX)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE VANTIRO_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${VANTIRO_LIBSTDCXX}" OR NOT EXISTS "${VANTIRO_LIBSTDCXX}")
    message(FATAL_ERROR "The compiler names no static libstdc++ (${VANTIRO_LIBSTDCXX}); "
                        "configure with -DVANTIRO_TRIM_LIBSTDCXX=OFF")
  endif()
  set(VANTIRO_TRIMMED_FS_PATH ${CMAKE_BINARY_DIR}/libstdcxx/libvantiro_fs_path.a)
  add_custom_command(
    OUTPUT ${VANTIRO_TRIMMED_FS_PATH}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/libstdcxx
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/trim_fs_path.sh ${CMAKE_AR} ${CMAKE_OBJCOPY}
            ${CMAKE_OBJDUMP} ${VANTIRO_LIBSTDCXX} ${VANTIRO_TRIMMED_FS_PATH}
    DEPENDS ${VANTIRO_LIBSTDCXX} ${CMAKE_SOURCE_DIR}/tools/trim_fs_path.sh
    COMMENT "Leaving the locale conversions out of libstdc++'s path code"
    VERBATIM)
  add_custom_target(vantiro_trimmed_fs_path DEPENDS ${VANTIRO_TRIMMED_FS_PATH})
endif()

# Links `target` with the trimmed path code, when it is made.
function(vantiro_link_trimmed_libstdcxx target)
  if(NOT VANTIRO_TRIM_LIBSTDCXX)
    return()
  endif()
  # After vantiro_core, whose references it must answer, and before the
  # libstdc++ the compiler adds last.
  target_link_libraries(${target} PRIVATE ${VANTIRO_TRIMMED_FS_PATH})
  add_dependencies(${target} vantiro_trimmed_fs_path)
endfunction()
