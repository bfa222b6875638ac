# What `cmake --install` puts into a prefix, and the package that CPack makes
# of it (`cpack` in the build folder):
#   - the Windows build: the integrators' zip, VantleSidecar-<version>-win64.zip
#     (cmake/VantleReleaseWindows.cmake), with VantleSidecar.dll.debug beside it;
#   - a Linux build: the app developers' kit in the standard folders, as
#     VantleSidecar-<version>-Linux-<processor>.tar.gz and a .deb
#     (cmake/VantleReleaseLinux.cmake).
# <version> is VANTLE_PACKAGE_VERSION, read from CHANGELOG.md.

set(CPACK_PACKAGE_NAME VantleSidecar)
set(CPACK_PACKAGE_VENDOR "The Vantle Fill Forwarder developers")
set(CPACK_PACKAGE_CONTACT "The Vantle Fill Forwarder developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Forwards the chart's order fills and positions to the local Vantle app")
set(CPACK_PACKAGE_VERSION ${VANTLE_PACKAGE_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  include(VantleReleaseWindows)
else()
  include(VantleReleaseLinux)
endif()
include(CPack)
