# Finds cpp-httplib and provides its usual imported target httplib::httplib.
#
# The library's own CMake package is used when it is installed. Debian ships
# cpp-httplib as a compiled library with a pkg-config file only, so without
# the package the target is made from that file (its include folder, its
# compile definitions and the library).
find_package(httplib CONFIG QUIET)
if(httplib_FOUND AND TARGET httplib::httplib)
  find_package_handle_standard_args(httplib CONFIG_MODE)
  return()
endif()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(httplib
  REQUIRED_VARS PC_HTTPLIB_LINK_LIBRARIES
  VERSION_VAR PC_HTTPLIB_VERSION)

if(httplib_FOUND AND NOT TARGET httplib::httplib)
  find_package(Threads REQUIRED)
  add_library(httplib::httplib INTERFACE IMPORTED)
  target_link_libraries(httplib::httplib INTERFACE PkgConfig::PC_HTTPLIB Threads::Threads)
endif()
