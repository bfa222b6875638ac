# The flags of a distribution's build, and the hardening of a Linux build.
#
# CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the environment at the first
# configure (into CMAKE_<LANG>_FLAGS and CMAKE_<KIND>_LINKER_FLAGS), but not
# CPPFLAGS: it is read here, into VANTLE_CPPFLAGS, and goes before the C and
# C++ flags of every build, as make's rules put it.
#
# A Linux build (not the Windows DLL, whose bytes stay as they are) is then
# hardened as Debian's own packages are:
#   -fstack-protector-strong            before the distribution's flags, which
#   -Wl,-z,relro,-z,now                 thus have the last word;
#   position-independent executables    (CMAKE_POSITION_INDEPENDENT_CODE);
#   -D_FORTIFY_SOURCE=2                 only where it works: an optimised build
#                                       (Release, RelWithDebInfo, MinSizeRel)
#                                       without sanitizers, and only when the
#                                       distribution's flags do not set or
#                                       unset it themselves (VANTLE_FORTIFY_SOURCE
#                                       says whether it is added).

set(VANTLE_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
    "Preprocessor flags for C and C++ (from CPPFLAGS at the first configure)")
foreach(lang C CXX)
  string(STRIP "${VANTLE_CPPFLAGS} ${CMAKE_${lang}_FLAGS}" CMAKE_${lang}_FLAGS)
endforeach()

if(WIN32)
  return()
endif()

foreach(lang C CXX)
  string(PREPEND CMAKE_${lang}_FLAGS "-fstack-protector-strong ")
endforeach()
foreach(kind EXE SHARED MODULE)
  string(PREPEND CMAKE_${kind}_LINKER_FLAGS "-Wl,-z,relro,-z,now ")
endforeach()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

if(NOT VANTLE_SANITIZE AND NOT VANTLE_FUZZ
   AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  set(VANTLE_FORTIFY_SOURCE ON)
else()
  set(VANTLE_FORTIFY_SOURCE OFF)
endif()
