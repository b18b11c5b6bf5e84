# Starts a standalone program and waits for its window, which must hold the
# product's editor at its natural size (WIDTH x HEIGHT) above the standalone's
# own bar. The window first shows at a default size and grows once the editor
# is placed, so the script waits for the grown size (at most ten seconds).
# (No semicolons in the script: CMake would split it there.)
set(script [=[
"$0" & pid=$!
for i in $(seq 40)
do
    sleep 0.25
    line=$(xwininfo -root -tree | grep "\"$1\": (\"$1\"")
    size=$(echo "$line" | sed -n 's/.*)  \([0-9]*\)x\([0-9]*\)+.*/\1 \2/p')
    grown=$(echo "$size" | awk -v w="$2" -v h="$3" '$1 >= w && $2 >= h')
    [ -n "$grown" ] && break
done
kill $pid
echo "$line"
]=])
set(command sh -c "${script}" "${PROGRAM}" "${NAME}" "${WIDTH}" "${HEIGHT}")
# Always a display of its own: on a shared one the window of another test's
# standalone program, still at its first size, carries the same name.
set(command xvfb-run -a -s "-screen 0 1280x1024x24" ${command})
execute_process(COMMAND ${command} OUTPUT_VARIABLE line ERROR_VARIABLE errors)
if(NOT line MATCHES "\\)  ([0-9]+)x([0-9]+)\\+")
    message(FATAL_ERROR "no window of ${NAME}: ${line}${errors}")
endif()
if(CMAKE_MATCH_1 LESS WIDTH OR CMAKE_MATCH_2 LESS HEIGHT)
    message(FATAL_ERROR "the window of ${NAME} is ${CMAKE_MATCH_1}x${CMAKE_MATCH_2}, "
        "smaller than its editor's ${WIDTH}x${HEIGHT}")
endif()
