# vantle_find_python(<variable> <module>): the first python3 on the path
# that can import the module. A Python of the user's own (pyenv, a virtual
# environment) may come before Debian's and lack the package that
# scripts/ensure-packages.sh installs.
function(_vantle_python_imports result candidate)
  execute_process(COMMAND ${candidate} -c "import ${_vantle_python_module}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

macro(vantle_find_python variable module)
  set(_vantle_python_module ${module})
  find_program(${variable} NAMES python3 VALIDATOR _vantle_python_imports REQUIRED)
endmacro()
