# What makes VantleSidecar.dll a finished Windows file:
#   - a version resource (VERSIONINFO) from the project version, with the
#     product name, a file description, the original file name and the
#     copyright line of LICENSE;
#   - a reproducible build: no link timestamp (the build's own folders are
#     written as "src" and "build" in every build: cmake/VantleHardening.cmake),
#     so that two builds of the same sources in two folders are byte-identical;
#   - the debug information in VantleSidecar.dll.debug beside the DLL, and
#     the DLL itself stripped, with a debug link (.gnu_debuglink) naming that
#     file. Every later step (the export check, the tests under Wine, the
#     checksums, the zip) sees only the stripped DLL.

set(VANTLE_VENDOR "The Vantle Fill Forwarder developers")
set(VANTLE_DLL_DESCRIPTION "Vantle Fill Forwarder study library (runs only behind a bridge to the platform)")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VANTLE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VANTLE_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line beginning with \"Copyright \"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/VantleSidecar.rc.in
               ${CMAKE_BINARY_DIR}/VantleSidecar.rc @ONLY)
target_sources(VantleSidecar PRIVATE ${CMAKE_BINARY_DIR}/VantleSidecar.rc)

foreach(target vantle_core VantleSidecar)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-g>)
endforeach()
target_link_options(VantleSidecar PRIVATE -Wl,--no-insert-timestamp)

# objcopy writes the time of its run into a PE header unless
# SOURCE_DATE_EPOCH gives one: 0, as the linker wrote it.
set(_vantle_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
add_custom_command(TARGET VantleSidecar POST_BUILD
  COMMAND ${_vantle_objcopy} --only-keep-debug $<TARGET_FILE_NAME:VantleSidecar>
          $<TARGET_FILE_NAME:VantleSidecar>.debug
  COMMAND ${_vantle_objcopy} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:VantleSidecar>.debug
          $<TARGET_FILE_NAME:VantleSidecar>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:VantleSidecar>
  COMMENT "Stripping VantleSidecar.dll; its debug information goes to VantleSidecar.dll.debug"
  VERBATIM)
