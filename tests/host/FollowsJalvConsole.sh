#!/usr/bin/env bash
# jalv's console sets a parameter by its port symbol and the audio follows:
# a metronome plays into the plug-in on a JACK server of the test's own (the
# dummy driver), and the output is recorded before and after the console sets
# SYMBOL from FROM to TO. The level after must be at least RATIO times the
# level before (RATIO above 1: louder), or at most (below 1: quieter).
#   FollowsJalvConsole.sh JALV JACKD URI LV2_PATH SYMBOL FROM TO RATIO [PRELOAD]
set -euo pipefail
jalv="$1"
jackd="$2"
uri="$3"
export LV2_PATH="$4"
symbol="$5"
from="$6"
to="$7"
ratio="$8"
preload="${9:-}"
work="$(mktemp -d)"
export HOME="$work"
export JACK_DEFAULT_SERVER="zelfx-jalv-$$"
export JACK_NO_START_SERVER=1
pids=()
source "$(dirname "${BASH_SOURCE[0]}")/JackSupport.sh"
# jalv's console closes first.
trap 'exec 3>&- || true; stopAll' EXIT

"$jackd" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
if ! waitFor jack_lsp; then
    echo "the JACK server did not start:"
    cat "$work/jackd.log"
    exit 1
fi

mkfifo "$work/console"
# jalv is not instrumented; a sanitizer build's plug-in needs its runtimes
# loaded first, and jalv's own leaks are not ours.
LD_PRELOAD="$preload" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$jalv" -x -n plug -c "$symbol=$from" "$uri" <"$work/console" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/console"
jack_metro -n metro -b 600 -f 440 -A 0.5 -D 50 >/dev/null 2>&1 &
pids+=($!)
if ! waitFor jack_connect metro:600_bpm plug:audio_in_1 ||
    ! waitFor jack_connect metro:600_bpm plug:audio_in_2; then
    echo "could not connect the metronome to the plug-in:"
    jack_lsp || true
    cat "$work/jalv.log"
    exit 1
fi

before="$(level before plug:audio_out_1)"
echo "$symbol = $to" >&3
sleep 0.5
after="$(level after plug:audio_out_1)"
echo "$symbol $from: RMS $before; $symbol $to: RMS $after"
if ! awk -v a="$after" -v b="$before" -v r="$ratio" 'BEGIN { exit !(b > 0 && (r > 1 ? a >= r * b : a <= r * b)) }'; then
    echo "the output did not follow the console's set"
    cat "$work/jalv.log"
    exit 1
fi
