# The integrators' zip: everything that the author of a bridge (the small
# study of the platform's own kind that loads VantleSidecar.dll) needs.
#
#   VantleSidecar-<version>-win64/
#     README.txt            what this is, who it is for, the three version numbers
#     VantleSidecar.dll     the study library, stripped (the file that the export check passed)
#     LICENSE.txt
#     include/vantle_host.h the host record that the bridge fills
#     examples/minimal_host.c        a minimal host of the record in plain C
#     bin/vantle-minimal-host.exe    its Windows build, bin/VantleProbe.dll the probe
#     bin/vantle-bridge-check.exe    library and the conformance check (stripped)
#     bin/vantle-standin-app.exe     a stand-in for the Vantle app, for a first fill
#     CHANGELOG.md          what each version holds
#     docs/host-bridge.md   the bridge guide
#     docs/api/*.json       the app's API: OpenAPI document and JSON Schemas
#     SHA256SUMS            SHA-256 of every other file, as sha256sum writes it
#
# Every text has Windows line ends (SHA256SUMS too). VantleSidecar.dll.debug,
# the DLL's debug information, goes beside the zip, not into it.

set(VANTLE_PACKAGE_SYSTEM win64)
set(_vantle_release_texts ${CMAKE_BINARY_DIR}/release-texts)
configure_file(${PROJECT_SOURCE_DIR}/docs/integrators.txt ${_vantle_release_texts}/README.txt @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${_vantle_release_texts}/LICENSE.txt COPYONLY)

install(TARGETS VantleSidecar RUNTIME DESTINATION .)
install(FILES ${_vantle_release_texts}/README.txt ${_vantle_release_texts}/LICENSE.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/src/host/vantle_host.h DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-bridge.md DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
file(GLOB _vantle_api_documents ${PROJECT_SOURCE_DIR}/docs/api/*.json)
install(FILES ${_vantle_api_documents} DESTINATION docs/api)

# Called at the end of the top CMakeLists.txt, once every target is known:
# the bridge kit of the host-boundary work when its targets are built (the
# example host's source and its Windows build, the probe library and the
# conformance check), then the line ends and the sums.
function(vantle_release_finish)
  if(EXISTS ${PROJECT_SOURCE_DIR}/examples/minimal_host.c)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c DESTINATION examples)
  endif()
  # The kit's programs go in stripped, like the DLL (they carry the static
  # C++ run-time's debug information otherwise).
  foreach(target vantle-minimal-host VantleProbe vantle-bridge-check vantle-standin-app)
    if(TARGET ${target})
      install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION bin)
      install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
        \"${CMAKE_OBJCOPY}\" --strip-all
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endforeach()
  # Last, over the files that the rules above installed (and no other file of
  # the prefix): the texts get CRLF line ends, and SHA256SUMS lists each of
  # them (sorted, with / in its paths), itself with CRLF.
  install(CODE [[
    set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(_files "")
    foreach(_path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      file(RELATIVE_PATH _name "${_root}" "${_path}")
      list(APPEND _files "${_name}")
    endforeach()
    list(REMOVE_ITEM _files SHA256SUMS)
    list(REMOVE_DUPLICATES _files)
    list(SORT _files)
    set(_sums "")
    foreach(_name IN LISTS _files)
      if(_name MATCHES "\\.(txt|md|h|c|json)$")
        file(READ "${_root}/${_name}" _text)
        string(REPLACE "\r\n" "\n" _text "${_text}")
        string(REPLACE "\n" "\r\n" _text "${_text}")
        file(WRITE "${_root}/${_name}" "${_text}")
      endif()
      file(SHA256 "${_root}/${_name}" _hash)
      string(APPEND _sums "${_hash}  ${_name}\r\n")
    endforeach()
    file(WRITE "${_root}/SHA256SUMS" "${_sums}")
    message(STATUS "Installing: ${_root}/SHA256SUMS")
  ]])
endfunction()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME VantleSidecar-${VANTLE_PACKAGE_VERSION}-${VANTLE_PACKAGE_SYSTEM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# After the zip: the debug file beside it, under the name that the DLL's
# debug link gives.
set(VANTLE_RELEASE_DEBUG_FILE $<TARGET_FILE:VantleSidecar>.debug)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-debug-file.cmake CONTENT
     "file(COPY_FILE \"${VANTLE_RELEASE_DEBUG_FILE}\" \"${CPACK_PACKAGE_DIRECTORY}/$<TARGET_FILE_NAME:VantleSidecar>.debug\")\n")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/release-debug-file.cmake)
# The zip's path, for the test that checks it.
set(VANTLE_RELEASE_ZIP ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
