# Runs lv2info on one plug-in (LV2INFO, LV2_PATH, URI) and checks its audio
# ports: a stereo main input, a mono side chain and a stereo output, each port
# in its group and with its channel designation, in index order.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${LV2_PATH}" ${LV2INFO} ${URI}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info ${URI} failed (${result}): ${errors}")
endif()

string(REGEX MATCHALL "Port [0-9]+:\n(\t\t[^\n]*\n)+" ports "${output}")
set(audio)
foreach(port IN LISTS ports)
    if(NOT port MATCHES "lv2core#AudioPort")
        continue()
    endif()
    if(port MATCHES "lv2core#InputPort")
        set(direction in)
    else()
        set(direction out)
    endif()
    string(REGEX MATCH "Group: +[^\n]*:([^:\n]+)\n" group "${port}")
    set(group "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Designation: +[^\n]*#([^#\n]+)\n" designation "${port}")
    set(designation "${CMAKE_MATCH_1}")
    list(APPEND audio "${direction}/${group}/${designation}")
endforeach()

set(expected
    in/input_group_1/left in/input_group_1/right
    in/input_group_2/center
    out/output_group_1/left out/output_group_1/right)
if(NOT audio STREQUAL expected)
    message(FATAL_ERROR "audio ports of ${URI}:\n  ${audio}\nexpected:\n  ${expected}\n${output}")
endif()
message(STATUS "${URI}: ${audio}")
