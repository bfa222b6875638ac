# The flags of a distribution's build, the folders as every build records
# them, and the hardening.
#
# CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the environment at the first
# configure (into CMAKE_<LANG>_FLAGS and CMAKE_<KIND>_LINKER_FLAGS), but not
# CPPFLAGS: it is read here, into VANTLE_CPPFLAGS, and goes before the C and
# C++ flags of every build, as make's rules put it.
#
# Every build, the Windows DLL's too, records the source and build folders
# as "src" and "build" wherever the compiler writes a path (debug
# information, __FILE__), so that two builds of the same sources in two
# folders give the same bytes; and it takes those protections that the
# compiler has of -fstack-clash-protection (stack probes, so that a large
# frame cannot jump over the guard page; Linux only) and -fcf-protection (the
# markers of Intel's control-flow enforcement, CET).
#
# A Linux build is then hardened as Debian's own packages are:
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

# The later map is tried first, so the build folder (often inside the
# source folder) comes last.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=src>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)

# (mingw-w64 builds probe every large frame anyway, through ___chkstk_ms,
# and GCC 12 fails on -fstack-clash-protection with Windows' unwind tables.)
set(_vantle_protections -fcf-protection)
if(NOT WIN32)
  list(PREPEND _vantle_protections -fstack-clash-protection)
endif()
include(CheckCXXCompilerFlag)
foreach(flag IN LISTS _vantle_protections)
  string(MAKE_C_IDENTIFIER "VANTLE_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:${flag}>)
  endif()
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
