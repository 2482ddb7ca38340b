# Authenticode signing in the build (tools/sign_file.sh, osslsigncode,
# SHA-256). With a certificate, the setup program without payload is signed
# right after its link, before the packer appends it as the uninstaller
# entry, so that the uninstaller every install writes carries the signature
# too; VANTIRO_Setup.exe is signed after its own link. Signing appends to
# the file and touches only the header's checksum and certificate entry:
# the embedded container stays the bytes that were packed. The password
# stays in the environment (VANTIRO_SIGN_PASSWORD), never in the cache.
set(VANTIRO_SIGN_CERT "" CACHE FILEPATH
    "PKCS#12 code-signing certificate; empty builds unsigned programs")
set(VANTIRO_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamp server for the signatures (optional)")

if(VANTIRO_SIGN_CERT)
  get_filename_component(VANTIRO_SIGN_CERT_FILE "${VANTIRO_SIGN_CERT}" ABSOLUTE)
  if(NOT EXISTS "${VANTIRO_SIGN_CERT_FILE}")
    message(FATAL_ERROR "VANTIRO_SIGN_CERT names no file: ${VANTIRO_SIGN_CERT}")
  endif()
  find_program(VANTIRO_OSSLSIGNCODE osslsigncode)
  if(NOT VANTIRO_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode: run tools/install-deps.sh")
  endif()
  message(STATUS "Signing with ${VANTIRO_SIGN_CERT_FILE}")
endif()

# Written only when its text changes: another certificate or time-stamp
# server (or none) relinks the signed programs, which are then signed anew
# (or left unsigned) instead of keeping the signature of the last build.
set(signing_text "${VANTIRO_SIGN_CERT_FILE}\n${VANTIRO_SIGN_TIMESTAMP_URL}\n")
set(signing_file ${CMAKE_BINARY_DIR}/signing.txt)
set(signing_before "")
if(EXISTS ${signing_file})
  file(READ ${signing_file} signing_before)
endif()
if(NOT signing_before STREQUAL signing_text)
  file(WRITE ${signing_file} "${signing_text}")
endif()

# Signs the target's program after every link, when a certificate is given.
function(vantiro_sign_after_link target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/signing.txt)
  if(NOT VANTIRO_SIGN_CERT)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/sign_file.sh ${VANTIRO_SIGN_CERT_FILE}
            "${VANTIRO_SIGN_TIMESTAMP_URL}" $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
