# Helpers of the tests that play on a JACK server of their own; sourced, with
# $work the test's scratch folder and $pids the processes it started, the
# server first.

# Stops the processes, the newest first, each before the next: a client whose
# server has gone may hang in its goodbye, and a server killed before its
# clients have left keeps its place in JACK's shared registry, which holds a
# few servers at the most. One that ignores the stop is killed.
stopAll() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        timeout 5 tail --pid="${pids[i]}" -f /dev/null || kill -9 "${pids[i]}" 2>/dev/null || true
    done
    wait
    rm -rf "$work"
}

# Runs a JACK client command until it succeeds, up to a hundred tries. Each
# try has a limit: a JACK client may hang on a loaded machine, and one that
# ignores the stop signal is killed.
waitFor() {
    for _ in $(seq 100); do
        timeout -k 2 10 "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# The RMS level of one second of a JACK port's output, recorded into
# $work/NAME.wav. On a loaded machine the server may drop a recorder slow to
# answer its first cycle, which then waits for ever: one that has not
# finished in half a minute is stopped and a new one records.
#   level NAME PORT
level() {
    for _ in 1 2 3; do
        rm -f "$work/$1.wav"
        timeout -k 5 30 jack_rec -f "$work/$1.wav" -d 1 "$2" >/dev/null 2>&1 && break
    done
    sox "$work/$1.wav" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}
