# Renders a generated signal through an LV2 bundle with Debian's lilv-based
# tools (TOOL: lv2apply or lv2file) and through the product's renderer
# (RENDERER), at each of SETTINGS, and checks that the two outputs hold the
# same samples. Each setting is a space-separated list of ID=VALUE, the
# parameters' identifiers; the tools take the ports' symbols, the identifier
# with each character other than a letter, digit or "_" made "_". The tools
# keep the plug-in's delay, so the renderer keeps it too.
# PRELOAD: the libraries a sanitizer build's plug-in needs loaded first.
#   -DTOOL= -DRENDERER= -DSOX= -DLV2_PATH= -DURI= -DPRELOAD= -DWORK= "-DSETTINGS=..."
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
    COMMAND ${SOX} -n -r 48000 -c 2 -b 32 -e floating-point ${WORK}/input.wav
        synth 0.5 sine 220 sine 3000 gain -1
    COMMAND_ERROR_IS_FATAL ANY)
# lv2apply maps one file channel to each audio input, the side chain too,
# which the renderer plays silent.
execute_process(COMMAND ${SOX} -V1 ${WORK}/input.wav -c 3 ${WORK}/input3.wav remix 1 2 0
    COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(tool_name ${TOOL} NAME)
# The tools' own leaks are not ours; the lilv host test checks the plug-in's.
set(sanitizer_options)
if(PRELOAD)
    set(sanitizer_options "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0")
endif()

set(failures)
set(index 0)
foreach(setting IN LISTS SETTINGS)
    math(EXPR index "${index} + 1")
    separate_arguments(pairs UNIX_COMMAND "${setting}")
    set(tool_options)
    set(render_options)
    foreach(pair IN LISTS pairs)
        string(REGEX MATCH "^([^=]+)=(.*)$" matched "${pair}")
        set(value "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "[^A-Za-z0-9_]" "_" symbol "${CMAKE_MATCH_1}")
        if(tool_name STREQUAL "lv2file")
            list(APPEND tool_options -p "${symbol}:${value}")
        else()
            list(APPEND tool_options -c "${symbol}" "${value}")
        endif()
        list(APPEND render_options --set "${pair}")
    endforeach()
    if(tool_name STREQUAL "lv2file")
        set(tool_command ${TOOL} -i ${WORK}/input.wav -o ${WORK}/tool${index}.wav
            -c 1:audio_in_1 -c 2:audio_in_2 --ignore-clipping ${tool_options} ${URI})
    else()
        set(tool_command ${TOOL} -i ${WORK}/input3.wav -o ${WORK}/tool${index}.wav
            ${tool_options} ${URI})
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${LV2_PATH}" "LD_PRELOAD=${PRELOAD}" ${sanitizer_options}
            ${tool_command}
        RESULT_VARIABLE tool_result ERROR_VARIABLE tool_errors OUTPUT_QUIET)
    execute_process(
        COMMAND ${RENDERER} ${WORK}/input.wav ${WORK}/render${index}.wav ${render_options}
            --keep-latency --float
        RESULT_VARIABLE render_result ERROR_VARIABLE render_errors OUTPUT_QUIET)
    if(NOT tool_result EQUAL 0 OR NOT render_result EQUAL 0)
        string(APPEND failures "${setting}: ${tool_name} ${tool_result} ${tool_errors}, "
            "renderer ${render_result} ${render_errors}\n")
        continue()
    endif()
    # The samples alone, as raw 32-bit floats: the headers the tools write differ.
    foreach(output tool render)
        execute_process(
            COMMAND ${SOX} -V1 ${WORK}/${output}${index}.wav -t f32 ${WORK}/${output}${index}.raw
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/tool${index}.raw ${WORK}/render${index}.raw
        RESULT_VARIABLE differ)
    if(differ)
        string(APPEND failures "${setting}: ${tool_name}'s samples are not the renderer's\n")
    else()
        message(STATUS "${setting}: the same samples")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${URI}:\n${failures}")
endif()
