# The project's own code is built with a strict set of warnings; third-party
# code built alongside (GoogleTest) keeps its own flags. Warnings stop the
# build only when VANTLE_WARNINGS_AS_ERRORS is on (the presets and
# scripts/test.sh turn it on), so that a plain build with another compiler
# version still succeeds.
option(VANTLE_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

function(vantle_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wformat=2
    -Wimplicit-fallthrough -Wno-missing-field-initializers
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>)
  if(VANTLE_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
