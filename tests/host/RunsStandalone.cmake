# Starts a standalone program and checks it is still running after a few
# seconds: it opened its window and its audio device (or went on without one)
# without crashing. Without a display it gets a virtual one.
set(command timeout 4 ${PROGRAM})
if("$ENV{DISPLAY}" STREQUAL "")
    set(command xvfb-run -a ${command})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 124)
    message(FATAL_ERROR "${PROGRAM} ended early with ${result}:\n${output}")
endif()
