# Starts a standalone program and waits for its window, which must hold the
# product's editor at its natural size (WIDTH x HEIGHT) above the standalone's
# own bar. Without a display it gets a virtual one. (No semicolons in the
# script: CMake would split it there.)
set(script [=[
"$0" & pid=$!
for i in 1 2 3 4 5 6 7 8 9 10 11 12
do
    sleep 0.5
    line=$(xwininfo -root -tree | grep "\"$1\": (\"$1\"")
    [ -n "$line" ] && break
done
kill $pid
echo "$line"
]=])
set(command sh -c "${script}" "${PROGRAM}" "${NAME}")
if("$ENV{DISPLAY}" STREQUAL "")
    set(command xvfb-run -a ${command})
endif()
execute_process(COMMAND ${command} OUTPUT_VARIABLE line ERROR_VARIABLE errors)
if(NOT line MATCHES "\\)  ([0-9]+)x([0-9]+)\\+")
    message(FATAL_ERROR "no window of ${NAME}: ${line}${errors}")
endif()
if(CMAKE_MATCH_1 LESS WIDTH OR CMAKE_MATCH_2 LESS HEIGHT)
    message(FATAL_ERROR "the window of ${NAME} is ${CMAKE_MATCH_1}x${CMAKE_MATCH_2}, "
        "smaller than its editor's ${WIDTH}x${HEIGHT}")
endif()
