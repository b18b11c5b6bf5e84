# Runs lv2info on one plug-in (LV2INFO, LV2_PATH, URI) and checks what a host
# shows about it: the maker's web address (HOMEPAGE) and e-mail (EMAIL, as a
# mailto: address), its class as lilv names it (CLASS), and the one-line
# description (DESCRIPTION) and licence (LICENSE, a URI), which lv2info writes
# with the plug-in's Turtle description.
# With -p, lv2info writes the description to a file and prints nothing else.
string(MAKE_C_IDENTIFIER "${URI}" name)
set(description_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.ttl)
file(REMOVE ${description_file})
foreach(run info description)
    if(run STREQUAL description)
        set(options -p ${description_file})
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${LV2_PATH}" ${LV2INFO} ${options} ${URI}
        RESULT_VARIABLE result
        OUTPUT_VARIABLE ${run}
        ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lv2info ${options} ${URI} failed (${result}): ${errors}")
    endif()
endforeach()
file(READ ${description_file} description)
file(REMOVE ${description_file})

set(failures)
if(NOT info MATCHES "\n\tAuthor Homepage: +([^\n]*)\n" OR NOT CMAKE_MATCH_1 STREQUAL HOMEPAGE)
    string(APPEND failures "homepage \"${CMAKE_MATCH_1}\", expected \"${HOMEPAGE}\"\n")
endif()
if(NOT info MATCHES "\n\tAuthor Email: +([^\n]*)\n" OR NOT CMAKE_MATCH_1 STREQUAL "mailto:${EMAIL}")
    string(APPEND failures "e-mail \"${CMAKE_MATCH_1}\", expected \"mailto:${EMAIL}\"\n")
endif()
if(NOT description MATCHES "doap:description \"([^\"]*)\"" OR NOT CMAKE_MATCH_1 STREQUAL DESCRIPTION)
    string(APPEND failures "description \"${CMAKE_MATCH_1}\", expected \"${DESCRIPTION}\"\n")
endif()
if(NOT info MATCHES "\n\tClass: +([^\n]*)\n" OR NOT CMAKE_MATCH_1 STREQUAL CLASS)
    string(APPEND failures "class \"${CMAKE_MATCH_1}\", expected \"${CLASS}\"\n")
endif()
if(NOT description MATCHES "doap:license <([^>]*)>" OR NOT CMAKE_MATCH_1 STREQUAL LICENSE)
    string(APPEND failures "licence \"${CMAKE_MATCH_1}\", expected \"${LICENSE}\"\n")
endif()
if(failures)
    message(FATAL_ERROR "${URI}:\n${failures}${info}")
endif()
message(STATUS "${URI}: ${HOMEPAGE}, mailto:${EMAIL}, \"${DESCRIPTION}\"")
