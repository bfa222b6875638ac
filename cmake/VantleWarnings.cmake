# Warnings are errors in the project's own code; third-party code built
# alongside (GoogleTest) keeps its own flags.
function(vantle_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2
    -Wimplicit-fallthrough -Wno-missing-field-initializers -Werror)
endfunction()
