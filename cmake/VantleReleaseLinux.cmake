# The app developers' kit, in the standard folders of GNUInstallDirs:
#
#   bin/vantle-sim                      the simulated host (tools/sim)
#   bin/vantle-refapp                   the reference app (tools/refapp)
#   lib/vantle/VantleSidecar.so         the study library, where the installed
#                                       vantle-sim looks for it by default
#   share/man/man1/vantle-sim.1.gz,     their manual pages, made by help2man
#     vantle-refapp.1.gz                from --help and --version
#   share/doc/vantle-sidecar/           README.md, app-developers.md, CHANGELOG.md,
#                                       LICENSE, api/ (the API documents) and
#                                       examples/ (scenarios for vantle-sim);
#                                       copyright (LICENSE in Debian's
#                                       machine-readable form) and changelog.gz
#                                       (CHANGELOG.md as a Debian changelog)
#
# (lib is CMAKE_INSTALL_LIBDIR, e.g. lib/x86_64-linux-gnu with the prefix
# /usr.) The Windows traders' and integrators' texts are not part of it.
# The two programs and the library are installed stripped; their debug
# information, split off at build time into kit-debug/<file>.debug in the
# build folder, is named in each file's debug link (.gnu_debuglink).
# CPack makes VantleSidecar-<version>-Linux-<processor>.tar.gz and a .deb
# (vantle-sidecar, installed below /usr) of the same files, and puts the
# three .debug files beside them.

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

# Who answers for the package: a role address of the project, never a
# person's. The project has no mail domain of its own yet: the default is
# a reserved .invalid one, for the packager to replace.
set(VANTLE_PACKAGE_MAINTAINER
    "The Vantle Fill Forwarder developers <maintainers@vantle-fill-forwarder.invalid>"
    CACHE STRING "Maintainer of the Linux packages: \"Role name <address>\"")
# The Debian version: X.Y.Z, or X.Y.Z+unreleased while a section stands
# above the top release (X.Y.Z-unreleased would read as a Debian revision).
string(REPLACE "-" "+" VANTLE_DEBIAN_VERSION ${VANTLE_PACKAGE_VERSION})

# The texts that a Debian package carries, made at configure time.
set(_vantle_kit_texts ${CMAKE_BINARY_DIR}/kit-texts)
file(MAKE_DIRECTORY ${_vantle_kit_texts})

# copyright: the LICENSE's copyright line and text in the machine-readable
# form (copyright-format 1.0); Debian's name for the MIT license is Expat.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _vantle_copyright REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" _vantle_copyright "${_vantle_copyright}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _vantle_license)
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" _vantle_license "${_vantle_license}")
string(STRIP "${_vantle_license}" _vantle_license)
string(REGEX REPLACE "\n\n+" "\n.\n" _vantle_license "${_vantle_license}")
string(REPLACE "\n" "\n " _vantle_license " ${_vantle_license}")
file(WRITE ${_vantle_kit_texts}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Vantle Fill Forwarder
Upstream-Contact: ${VANTLE_PACKAGE_MAINTAINER}

Files: *
Copyright: ${_vantle_copyright}
License: Expat
${_vantle_license}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk)

# changelog.gz: CHANGELOG.md as a Debian changelog, compressed as Debian's
# tools do (gzip -9n). An entry above the top release is dated
# VANTLE_SOURCE_DATE_EPOCH (cmake/VantleRelease.cmake).
find_program(VANTLE_AWK NAMES gawk mawk awk REQUIRED)
find_program(VANTLE_GZIP NAMES gzip REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d @${VANTLE_SOURCE_DATE_EPOCH}
                OUTPUT_VARIABLE _vantle_unreleased_date OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${VANTLE_AWK} -v package=vantle-sidecar
          -v "maintainer=${VANTLE_PACKAGE_MAINTAINER}" -v unreleased_version=${VANTLE_DEBIAN_VERSION}
          "-v" "unreleased_date=${_vantle_unreleased_date}" -f ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.awk
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  OUTPUT_FILE ${_vantle_kit_texts}/changelog COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${VANTLE_GZIP} -9nc ${_vantle_kit_texts}/changelog
                OUTPUT_FILE ${_vantle_kit_texts}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

install(TARGETS VantleSidecar LIBRARY DESTINATION ${VANTLE_STUDY_LIBRARY_DIR})
install(FILES README.md CHANGELOG.md LICENSE docs/app-developers.md
              ${_vantle_kit_texts}/copyright ${_vantle_kit_texts}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB _vantle_api_documents ${PROJECT_SOURCE_DIR}/docs/api/*.json)
install(FILES ${_vantle_api_documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}/api)
file(GLOB _vantle_examples ${PROJECT_SOURCE_DIR}/examples/*.json)
install(FILES ${_vantle_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# vantle-sim and vantle-refapp are installed by their own folders' rules
# (tools/sim, tools/refapp) into CMAKE_INSTALL_BINDIR.

# help2man takes the date of the top release (SOURCE_DATE_EPOCH), so that the
# manual pages carry the version's date rather than that of the build.
find_program(VANTLE_HELP2MAN help2man)

# Called at the end of the top CMakeLists.txt, once every target is known:
# the debug files and manual pages of the kit's programs, and the stripping
# of the installed files.
function(vantle_release_finish)
  if(NOT TARGET vantle-sim OR NOT TARGET vantle_refapp)
    return()
  endif()
  set(debug_dir ${CMAKE_BINARY_DIR}/kit-debug)
  set(debug_files "")
  foreach(target vantle-sim vantle_refapp VantleSidecar)
    set(debug_file ${debug_dir}/$<TARGET_FILE_NAME:${target}>.debug)
    add_custom_command(OUTPUT ${debug_dir}/${target}.debug-made
      COMMAND ${CMAKE_COMMAND} -E make_directory ${debug_dir}
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug_file}
      COMMAND ${CMAKE_COMMAND} -E touch ${debug_dir}/${target}.debug-made
      DEPENDS ${target}
      COMMENT "Debug information of $<TARGET_FILE_NAME:${target}> into kit-debug/"
      VERBATIM)
    list(APPEND debug_files ${debug_dir}/${target}.debug-made)
  endforeach()
  add_custom_target(vantle_kit_debug ALL DEPENDS ${debug_files})
  # The built files, for the .deb's dependencies (cmake/VantleCPackGenerator.cmake).
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/release-kit-files.cmake CONTENT
       "set(VANTLE_KIT_FILES \"$<TARGET_FILE:vantle-sim>\" \"$<TARGET_FILE:vantle_refapp>\" \"$<TARGET_FILE:VantleSidecar>\")\n")

  # The manual pages, from each program's --help and --version.
  if(VANTLE_HELP2MAN)
    set(man_dir ${CMAKE_BINARY_DIR}/kit-man)
    set(pages "")
    foreach(entry
        "vantle-sim|run the Vantle Fill Forwarder study library in a simulated trading-platform host"
        "vantle_refapp|stand-in for the Vantle trade-journaling app, for tests and demos")
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 target)
      list(GET entry 1 summary)
      set(page ${man_dir}/$<TARGET_FILE_NAME:${target}>.1)
      add_custom_command(OUTPUT ${man_dir}/${target}.1-made
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VANTLE_RELEASE_EPOCH}
                ${VANTLE_HELP2MAN} --no-info --section=1 --name=${summary} --output=${page}
                $<TARGET_FILE:${target}>
        COMMAND ${VANTLE_GZIP} -9nf ${page}
        COMMAND ${CMAKE_COMMAND} -E touch ${man_dir}/${target}.1-made
        DEPENDS ${target}
        COMMENT "Manual page of $<TARGET_FILE_NAME:${target}>"
        VERBATIM)
      list(APPEND pages ${man_dir}/${target}.1-made)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    add_custom_target(vantle_manual_pages ALL DEPENDS ${pages})
  else()
    message(WARNING "help2man not found: the Linux kit is installed without manual pages")
  endif()
  # vantle_kit: everything that the kit installs and nothing else, for a
  # build of the kit alone (`cmake --build DIR --target vantle_kit`).
  add_custom_target(vantle_kit)
  add_dependencies(vantle_kit vantle_kit_debug)
  if(TARGET vantle_manual_pages)
    add_dependencies(vantle_kit vantle_manual_pages)
  endif()

  # Last, over the installed programs and library (and no other file of the
  # prefix): stripped, with a debug link to their debug file.
  install(CODE "set(VANTLE_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(VANTLE_READELF \"${CMAKE_READELF}\")
    set(VANTLE_KIT_DEBUG_DIR \"${debug_dir}\")
    set(VANTLE_KIT_BINARIES $<TARGET_FILE_NAME:vantle-sim> $<TARGET_FILE_NAME:vantle_refapp>
        $<TARGET_FILE_NAME:VantleSidecar>)")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/VantleStripKit.cmake)
endfunction()

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_FILE_NAME VantleSidecar-${VANTLE_PACKAGE_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_DEBIAN_PACKAGE_NAME vantle-sidecar)
set(CPACK_DEBIAN_PACKAGE_VERSION ${VANTLE_DEBIAN_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTLE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "simulated host, reference app and study library of the Vantle Fill Forwarder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The Vantle Fill Forwarder is a study library that a trading platform loads:
it forwards the chart's order fills and position snapshots, as JSON over
HTTP, to Vantle, a trade-journaling app on the same machine.

This kit is for the developers of the app and of the study's peers:
  * vantle-sim, the simulated host, loads the study library the way the
    platform does and runs it over a scripted or a live chart session,
    writing what happens as a JSON Lines transcript;
  * vantle-refapp, a stand-in for the app, serves its API on 127.0.0.1
    with a journal of what it received and faults on request;
  * the study library, built for Linux, where vantle-sim finds it;
  * the API documents (OpenAPI and JSON Schema) and example scenarios.
")
set(CPACK_VANTLE_KIT_FILES ${CMAKE_BINARY_DIR}/release-kit-files.cmake)
# After the archives: the debug files beside them.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/release-debug-files.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/release-debug-files.cmake
     "file(GLOB _debug_files \"${CMAKE_BINARY_DIR}/kit-debug/*.debug\")
file(COPY \${_debug_files} DESTINATION \"${CPACK_PACKAGE_DIRECTORY}\"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)\n")
# The archives' paths, for the test that checks them.
set(VANTLE_RELEASE_TGZ ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_vantle_deb_architecture amd64)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _vantle_deb_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(VANTLE_RELEASE_DEB
    ${CPACK_PACKAGE_DIRECTORY}/vantle-sidecar_${VANTLE_DEBIAN_VERSION}_${_vantle_deb_architecture}.deb)
