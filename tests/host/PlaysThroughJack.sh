#!/usr/bin/env bash
# A standalone program set to JACK joins a JACK server of its own (the dummy
# driver, no sound card) as a client named after the product, its stereo
# input and output connected to the server's system ports. Then a metronome
# plays into its input: with INPUT "muted", as the program starts unless its
# settings say otherwise (JUCE's guard against feedback from a microphone),
# its output stays silent; with "unmuted", its settings file having the
# "Mute audio input" box unticked, the metronome comes out.
#   PlaysThroughJack.sh PROGRAM NAME JACKD JACK_LSP INPUT
set -euo pipefail
program="$1"
name="$2"
jackd="$3"
jack_lsp="$4"
input="$5"
work="$(mktemp -d)"
export HOME="$work"
export JACK_DEFAULT_SERVER="zelfx-$name-$$"
# A client that finds no server must not start one of its own (JACK's
# default): the probes below would race the server being started here.
export JACK_NO_START_SERVER=1
pids=()
source "$(dirname "${BASH_SOURCE[0]}")/JackSupport.sh"
trap stopAll EXIT

"$jackd" --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
started=""
for _ in $(seq 100); do
    "$jack_lsp" >/dev/null 2>&1 && started=1 && break
    sleep 0.1
done
if [ -z "$started" ]; then
    echo "the JACK server did not start:"
    cat "$work/jackd.log"
    exit 1
fi

# The audio settings the standalone keeps in its settings file.
mute=""
[ "$input" = unmuted ] && mute='<VALUE name="shouldMuteInput" val="0"/>'
mkdir -p "$work/.config"
cat >"$work/.config/$name.settings" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  $mute
</PROPERTIES>
SETTINGS

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
expected="$name:in_1 system:capture_1 $name:in_2 system:capture_2 $name:out_1 system:playback_1 $name:out_2 system:playback_2"
connections=""
for _ in $(seq 200); do
    sleep 0.1
    # Each of the client's ports, followed by what it is connected to.
    connections="$( ("$jack_lsp" -c 2>/dev/null || true) | awk -v client="^$name:" '
        $0 ~ client { port = $1; next }
        /^ / && port != "" { print port, $1; next }
        { port = "" }' | sort | tr '\n' ' ' | sed 's/ $//')"
    [ "$connections" = "$expected" ] && break
done
if [ "$connections" != "$expected" ]; then
    echo "the JACK server's ports and connections:"
    "$jack_lsp" -c || true
    echo "expected: $expected"
    echo "found:    $connections"
    cat "$work/program.log"
    exit 1
fi

jack_metro -n metro -b 600 -f 440 -A 0.5 -D 50 >/dev/null 2>&1 &
pids+=($!)
if ! waitFor jack_connect metro:600_bpm "$name:in_1" ||
    ! waitFor jack_connect metro:600_bpm "$name:in_2"; then
    echo "could not connect the metronome to the program:"
    "$jack_lsp" -c || true
    exit 1
fi
sleep 0.5
rms="$(level output "$name:out_1")"
echo "input $input: output RMS $rms"
if ! awk -v rms="$rms" -v input="$input" 'BEGIN { exit !(input == "muted" ? rms == 0 : rms > 0.01) }'; then
    echo "the output does not match an input $input"
    cat "$work/program.log"
    exit 1
fi
