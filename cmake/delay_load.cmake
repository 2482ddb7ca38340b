# Delay-import libraries for the system DLLs only the windows and later
# steps need. Each is loaded at its first call instead of before WinMain:
# under Wine each of them costs a text mode (--help, --verify-payload, the
# silent modes) more than a whole trivial program takes to start. Only
# KnownDLLs may be named here, and common/system_library.cpp loads every
# one of them from System32.
#
# The toolchain ships import libraries, not export lists, so the list of a
# DLL's functions is read from its import library: the names with a call
# thunk (data exports have none, and cannot be delay-loaded).
#
# Sets VANTIRO_DELAY_LIBS to the libraries made, one per name in `dlls`.
function(vantiro_make_delay_libs dlls)
  set(out_dir ${CMAKE_BINARY_DIR}/delay_load)
  file(MAKE_DIRECTORY ${out_dir})
  set(libs)
  foreach(dll ${dlls})
    find_library(import_lib_${dll} NAMES lib${dll}.a REQUIRED)
    execute_process(COMMAND ${CMAKE_NM} ${import_lib_${dll}}
                    OUTPUT_VARIABLE symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+ T [^\n]+" thunks "${symbols}")
    list(TRANSFORM thunks REPLACE ".* T " "")
    list(REMOVE_DUPLICATES thunks)
    list(JOIN thunks "\n" exports)
    if(exports STREQUAL "")
      message(FATAL_ERROR "No functions found in ${import_lib_${dll}}")
    endif()
    set(def ${out_dir}/${dll}.def)
    set(lib ${out_dir}/lib${dll}_delay.a)
    file(WRITE ${def}.new "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    file(COPY_FILE ${def}.new ${def} ONLY_IF_DIFFERENT)
    if(NOT EXISTS ${lib} OR ${def} IS_NEWER_THAN ${lib})
      # Run in the output folder with plain names: dlltool makes its symbol
      # names from the output path, and the build folder's name must not
      # reach the program (reproducible builds).
      execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${dll}.def --dllname ${dll}.dll
                              --output-delaylib lib${dll}_delay.a
                      WORKING_DIRECTORY ${out_dir}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND libs ${lib})
  endforeach()
  set(VANTIRO_DELAY_LIBS ${libs} PARENT_SCOPE)
endfunction()
