# Runs vantle-bridge-check on a host and holds its verdicts against the
# rules that must fail: exactly those lines say FAIL, and the exit status
# is 0 only when none does. Lists are separated by "|".
#   cmake -DCHECK=emulator|checker -DFOLDER=dir -DHOST=command|argument...
#         -DEXPECTED=rule|rule -P expect_verdicts.cmake
# EXPECTED=ALL: every rule fails, the record's among them.
string(REPLACE "|" ";" check "${CHECK}")
list(FILTER check EXCLUDE REGEX "^$")
string(REPLACE "|" ";" host "${HOST}")
execute_process(COMMAND ${check} --localappdata ${FOLDER} -- ${host}
  OUTPUT_VARIABLE output RESULT_VARIABLE status)
message("${output}")
# The reasons may hold any character; the rule names hold no ";", "[" or "]".
string(REGEX REPLACE "[][;]" "_" lines "${output}")
string(REGEX MATCHALL "FAIL  [^\n]*" failures "${lines}")
set(failed "")
foreach(line IN LISTS failures)
  string(REGEX REPLACE "^FAIL  ([^:]*: [^:]*)(: .*)?$" "\\1" rule "${line}")
  list(APPEND failed "${rule}")
endforeach()
string(REPLACE "|" ";" expected "${EXPECTED}")
if(expected STREQUAL "ALL")  # every rule: a record that the probe refuses shows nothing else
  set(expected "${failed}")
  if(NOT output MATCHES "FAIL  record: ")
    message(FATAL_ERROR "the record rule does not fail")
  endif()
endif()
list(SORT failed)
list(SORT expected)
if(NOT failed STREQUAL expected)
  message(FATAL_ERROR "expected to fail: ${expected}\nfailed: ${failed}")
endif()
if(NOT output MATCHES "rules pass\n")
  message(FATAL_ERROR "no summary line")
endif()
if(NOT (expected STREQUAL "" AND status EQUAL 0) AND NOT (NOT expected STREQUAL "" AND status EQUAL 1))
  message(FATAL_ERROR "exit status ${status}")
endif()
