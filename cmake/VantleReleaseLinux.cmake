# The app developers' kit, in the standard folders of GNUInstallDirs:
#
#   bin/vantle-sim                      the simulated host (tools/sim)
#   bin/vantle-refapp                   the reference app (tools/refapp)
#   lib/vantle/VantleSidecar.so         the study library, where the installed
#                                       vantle-sim looks for it by default
#   share/doc/vantle-sidecar/           README.md, app-developers.md, CHANGELOG.md,
#                                       LICENSE, api/ (the API documents) and
#                                       examples/ (scenarios for vantle-sim)
#
# (lib is CMAKE_INSTALL_LIBDIR, e.g. lib/x86_64-linux-gnu with the prefix
# /usr.) The Windows traders' and integrators' texts are not part of it.
# CPack makes VantleSidecar-<version>-Linux-<processor>.tar.gz and a .deb
# (vantle-sidecar, installed below /usr) of the same files.

set(CMAKE_INSTALL_DOCDIR share/doc/vantle-sidecar CACHE PATH "Documentation (DATAROOTDIR/doc/vantle-sidecar)")
include(GNUInstallDirs)
set(VANTLE_STUDY_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/vantle)
# The study library as the installed vantle-sim finds it: relative to its
# own folder, or absolute when the folders were given as absolute paths.
if(IS_ABSOLUTE ${VANTLE_STUDY_LIBRARY_DIR})
  set(VANTLE_SIM_INSTALLED_LIBRARY ${VANTLE_STUDY_LIBRARY_DIR}/VantleSidecar.so)
elseif(IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
  set(VANTLE_SIM_INSTALLED_LIBRARY ${CMAKE_INSTALL_PREFIX}/${VANTLE_STUDY_LIBRARY_DIR}/VantleSidecar.so)
else()
  file(RELATIVE_PATH _vantle_bin_to_library /${CMAKE_INSTALL_BINDIR} /${VANTLE_STUDY_LIBRARY_DIR})
  set(VANTLE_SIM_INSTALLED_LIBRARY ${_vantle_bin_to_library}/VantleSidecar.so)
endif()

install(TARGETS VantleSidecar LIBRARY DESTINATION ${VANTLE_STUDY_LIBRARY_DIR})
install(FILES README.md CHANGELOG.md LICENSE docs/app-developers.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB _vantle_api_documents ${PROJECT_SOURCE_DIR}/docs/api/*.json)
install(FILES ${_vantle_api_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}/api)
file(GLOB _vantle_examples ${PROJECT_SOURCE_DIR}/examples/*.json)
install(FILES ${_vantle_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# vantle-sim and vantle-refapp are installed by their own folders' rules
# (tools/sim, tools/refapp) into CMAKE_INSTALL_BINDIR.

# Nothing to add once every target is known.
function(vantle_release_finish)
endfunction()

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_FILE_NAME VantleSidecar-${VANTLE_PACKAGE_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_DEBIAN_PACKAGE_NAME vantle-sidecar)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/VantleCPackGenerator.cmake)
# The archives' paths, for the test that checks them.
set(VANTLE_RELEASE_TGZ ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_vantle_deb_architecture amd64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _vantle_deb_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(VANTLE_RELEASE_DEB
    ${CPACK_PACKAGE_DIRECTORY}/vantle-sidecar_${VANTLE_PACKAGE_VERSION}_${_vantle_deb_architecture}.deb)
