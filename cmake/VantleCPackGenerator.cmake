# Read by CPack for each generator. Every file of every archive is dated
# SOURCE_DATE_EPOCH: the environment's, else the build's
# (cmake/VantleRelease.cmake). On Linux, the .deb installs below /usr, the
# tar.gz holds the prefix's folders (bin/, lib/, share/) themselves.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VANTLE_SOURCE_DATE_EPOCH})
endif()
if(CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The .deb's dependencies, found by dpkg-shlibdeps in the kit's programs
  # and library here rather than by CPack itself: CPack's own run would also
  # give the package ldconfig scripts for the study library below /usr/lib,
  # a plugin that no other program links and that ldconfig has no business
  # with.
  include(${CPACK_VANTLE_KIT_FILES})
  set(_vantle_shlibdeps_dir ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(MAKE_DIRECTORY ${_vantle_shlibdeps_dir}/debian)
  file(WRITE ${_vantle_shlibdeps_dir}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${VANTLE_KIT_FILES}
                  WORKING_DIRECTORY ${_vantle_shlibdeps_dir}
                  OUTPUT_VARIABLE _vantle_shlibdeps OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE _vantle_shlibdeps_errors RESULT_VARIABLE _vantle_shlibdeps_result)
  if(NOT _vantle_shlibdeps_result EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${_vantle_shlibdeps_errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_PACKAGE_DEPENDS "${_vantle_shlibdeps}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
