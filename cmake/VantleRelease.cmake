# What `cmake --install` puts into a release folder, and the release zip that
# CPack makes of it (`cpack` in the build folder, or the test
# release_package_made):
#
#   VantleSidecar-<version>-win64/
#     VantleSidecar.dll   the study library
#     README.txt          for traders: what it does, where the log is, the inputs
#     LICENSE.txt
#     SHA256SUMS          SHA-256 of the three files above, as sha256sum writes it
#
# The texts get Windows line ends in the Windows build.

if(WIN32)
  set(_vantle_newline CRLF)
  set(VANTLE_PACKAGE_SYSTEM win64)
else()
  set(_vantle_newline UNIX)
  set(VANTLE_PACKAGE_SYSTEM ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(_vantle_release_texts ${CMAKE_BINARY_DIR}/release-texts)
configure_file(${PROJECT_SOURCE_DIR}/docs/trader.txt ${_vantle_release_texts}/README.txt
               @ONLY NEWLINE_STYLE ${_vantle_newline})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${_vantle_release_texts}/LICENSE.txt
               @ONLY NEWLINE_STYLE ${_vantle_newline})

install(TARGETS VantleSidecar RUNTIME DESTINATION . LIBRARY DESTINATION .)
install(FILES ${_vantle_release_texts}/README.txt ${_vantle_release_texts}/LICENSE.txt DESTINATION .)
# The sums are written last, over what the rules above installed.
install(CODE "
  set(_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(_sums \"\")
  foreach(_name $<TARGET_FILE_NAME:VantleSidecar> README.txt LICENSE.txt)
    file(SHA256 \"\${_root}/\${_name}\" _hash)
    string(APPEND _sums \"\${_hash}  \${_name}\\n\")
  endforeach()
  file(WRITE \"\${_root}/SHA256SUMS\" \"\${_sums}\")
  message(STATUS \"Installing: \${_root}/SHA256SUMS\")
")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VantleSidecar)
set(CPACK_PACKAGE_VENDOR "The Vantle Fill Forwarder developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Forwards the chart's order fills and positions to the local Vantle app")
set(CPACK_PACKAGE_FILE_NAME VantleSidecar-${VANTLE_PACKAGE_VERSION}-${VANTLE_PACKAGE_SYSTEM})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
# The zip's path, for the test that checks it.
set(VANTLE_RELEASE_ZIP ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
include(CPack)
