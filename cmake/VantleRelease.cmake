# What `cmake --install` puts into a prefix, and the package that CPack makes
# of it (`cpack` in the build folder):
#   - the Windows build: the integrators' zip, VantleSidecar-<version>-win64.zip
#     (cmake/VantleReleaseWindows.cmake), with VantleSidecar.dll.debug beside it;
#   - a Linux build: the app developers' kit in the standard folders, as
#     VantleSidecar-<version>-Linux-<processor>.tar.gz and a .deb
#     (cmake/VantleReleaseLinux.cmake).
# <version> is VANTLE_PACKAGE_VERSION, read from CHANGELOG.md.
#
# Two builds of one commit make the same packages, byte for byte: every
# date that goes into them is VANTLE_SOURCE_DATE_EPOCH (seconds since 1970),
# never the clock. It is SOURCE_DATE_EPOCH at configure time, as
# distributions set it; else the date of the commit of a git checkout; else
# the date of the top release of CHANGELOG.md.

string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" VANTLE_RELEASE_DATE "${_vantle_top_release}")
set(VANTLE_RELEASE_EPOCH 0)
if(VANTLE_RELEASE_DATE)
  execute_process(COMMAND date -u -d ${VANTLE_RELEASE_DATE} +%s OUTPUT_VARIABLE VANTLE_RELEASE_EPOCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VANTLE_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(VANTLE_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE VANTLE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT VANTLE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(VANTLE_SOURCE_DATE_EPOCH ${VANTLE_RELEASE_EPOCH})
  endif()
endif()
if(NOT VANTLE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${VANTLE_SOURCE_DATE_EPOCH}")
endif()

set(CPACK_PACKAGE_NAME VantleSidecar)
set(CPACK_PACKAGE_VENDOR "The Vantle Fill Forwarder developers")
set(CPACK_PACKAGE_CONTACT "The Vantle Fill Forwarder developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Forwards the chart's order fills and positions to the local Vantle app")
set(CPACK_PACKAGE_VERSION ${VANTLE_PACKAGE_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VERBATIM_VARIABLES ON)
# CPack dates the archives' files by SOURCE_DATE_EPOCH when it is set
# (cmake/VantleCPackGenerator.cmake sets it when the environment does not).
set(CPACK_VANTLE_SOURCE_DATE_EPOCH ${VANTLE_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/VantleCPackGenerator.cmake)

if(WIN32)
  include(VantleReleaseWindows)
else()
  include(VantleReleaseLinux)
endif()
include(CPack)
