# Run by `cmake --install` (and so by CPack) after every other install rule
# of a Linux build: each installed file named in VANTLE_KIT_BINARIES (the
# programs and the study library) is stripped of its debug information and
# symbols, as Debian's packages are, and names in its debug link the file
# VANTLE_KIT_DEBUG_DIR/<name>.debug that the build split off (with that
# file's CRC-32). A file that holds no debug information (a build without
# -g, or `cmake --install --strip`) is stripped without a link.
# (The manifest lists the paths below the prefix without DESTDIR.)
foreach(_vantle_installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  set(_vantle_path "$ENV{DESTDIR}${_vantle_installed}")
  get_filename_component(_vantle_name "${_vantle_path}" NAME)
  list(FIND VANTLE_KIT_BINARIES "${_vantle_name}" _vantle_index)
  if(_vantle_index EQUAL -1)
    continue()
  endif()
  set(_vantle_debug "${VANTLE_KIT_DEBUG_DIR}/${_vantle_name}.debug")
  set(_vantle_link "")
  execute_process(COMMAND "${VANTLE_READELF}" --section-headers --wide "${_vantle_path}"
                  OUTPUT_VARIABLE _vantle_sections COMMAND_ERROR_IS_FATAL ANY)
  if(_vantle_sections MATCHES "\\.debug_info" AND EXISTS "${_vantle_debug}")
    set(_vantle_link "--add-gnu-debuglink=${_vantle_debug}")
  endif()
  execute_process(COMMAND "${VANTLE_OBJCOPY}" --strip-unneeded --remove-section=.comment
                          ${_vantle_link} "${_vantle_path}"
                  COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "Stripped: ${_vantle_path}")
endforeach()
