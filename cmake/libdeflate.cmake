# libdeflate, the program's deflate decoder and encoder. Debian builds it for
# Linux only, so the Windows program compiles Debian's own source package
# (fetched by tools/install-deps.sh with `apt-get source libdeflate`, kept
# outside the repository) as a static library with the project's flags: the
# decompressor, the compressor and the checksums, nothing else. Native
# builds (fuzzing, sanitizers) link Debian's libdeflate-dev instead.
if(WIN32)
  set(VANTIRO_LIBDEFLATE_SOURCE "/usr/local/src/vantiro-deps/libdeflate" CACHE PATH
      "Unpacked libdeflate source package (tools/install-deps.sh fetches it)")
  set(src "${VANTIRO_LIBDEFLATE_SOURCE}")
  if(NOT EXISTS "${src}/libdeflate.h" OR NOT EXISTS "${src}/lib/deflate_decompress.c")
    message(FATAL_ERROR "libdeflate's source is not in ${src}: run tools/install-deps.sh "
                        "(or set VANTIRO_LIBDEFLATE_SOURCE to an unpacked libdeflate source tree)")
  endif()
  file(STRINGS "${src}/libdeflate.h" version_line REGEX "define LIBDEFLATE_VERSION_STRING")
  string(REGEX MATCH "\"[^\"]*\"" VANTIRO_LIBDEFLATE_VERSION "${version_line}")
  message(STATUS "libdeflate ${VANTIRO_LIBDEFLATE_VERSION} from ${src}")
  add_library(vantiro_libdeflate STATIC
    ${src}/lib/deflate_decompress.c ${src}/lib/zlib_decompress.c
    ${src}/lib/deflate_compress.c ${src}/lib/zlib_compress.c
    ${src}/lib/crc32.c ${src}/lib/adler32.c
    ${src}/lib/utils.c ${src}/lib/x86/cpu_features.c)
  target_include_directories(vantiro_libdeflate SYSTEM PUBLIC ${src})
  # The decoder and the checksums are the hot loops of an install: built
  # for speed, while the program's own code is built for size.
  target_compile_options(vantiro_libdeflate PRIVATE -O2 -w -ffile-prefix-map=${src}=libdeflate)
  target_compile_definitions(vantiro_libdeflate PRIVATE NDEBUG)
else()
  find_path(VANTIRO_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(VANTIRO_LIBDEFLATE_LIBRARY NAMES deflate REQUIRED)
  add_library(vantiro_libdeflate INTERFACE)
  target_include_directories(vantiro_libdeflate INTERFACE ${VANTIRO_LIBDEFLATE_INCLUDE})
  target_link_libraries(vantiro_libdeflate INTERFACE ${VANTIRO_LIBDEFLATE_LIBRARY})
endif()
