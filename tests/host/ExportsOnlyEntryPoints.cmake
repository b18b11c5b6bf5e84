# Lists the dynamic symbols a built plug-in binary (BINARY) defines, with NM,
# and checks they are exactly its format's entry points (ALLOWED): anything
# more is visible to every other library the host loads, and two of our
# plug-ins in one host would bind to each other's copies.
execute_process(
    COMMAND ${NM} -D --defined-only ${BINARY}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm on ${BINARY} failed (${result}): ${errors}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${output}")
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
list(REMOVE_DUPLICATES names)
set(expected ${ALLOWED})
list(SORT expected)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${BINARY} exports:\n${output}\nexpected only: ${expected}")
endif()
message(STATUS "${BINARY}: ${names}")
