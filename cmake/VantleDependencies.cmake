# Third-party libraries of the tools and tests (the study itself uses none).
#
# Native builds take each library through its own CMake package and link its
# imported target: nlohmann_json::nlohmann_json here; GTest::gtest
# (tests/CMakeLists.txt), benchmark::benchmark (bench/), CURL::libcurl
# (tools/sim) and httplib::httplib (cmake/Findhttplib.cmake) where they are
# used.
#
# The cross build for Windows finds nlohmann-json's package on the build
# machine, copies its headers into an include folder of the build's own and
# points the imported target there, so that the cross compiler sees those
# headers and none of the build machine's other ones.

if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.2 CONFIG REQUIRED)
  return()
endif()

# The header-only package of the build machine, outside the cross build's
# own root.
find_package(nlohmann_json 3.2 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
get_target_property(_vantle_json_dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
set(_vantle_json_headers "")
foreach(dir IN LISTS _vantle_json_dirs)
  if(EXISTS "${dir}/nlohmann/json.hpp")
    set(_vantle_json_headers "${dir}/nlohmann")
    break()
  endif()
endforeach()
if(NOT _vantle_json_headers)
  message(FATAL_ERROR "nlohmann_json ${nlohmann_json_VERSION}: no nlohmann/json.hpp in ${_vantle_json_dirs}")
endif()

set(VANTLE_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
file(COPY "${_vantle_json_headers}" DESTINATION "${VANTLE_THIRD_PARTY_INCLUDE}")
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VANTLE_THIRD_PARTY_INCLUDE}")
unset(_vantle_json_dirs)
unset(_vantle_json_headers)
