#!/bin/sh
# Gaps in the sound: the program and mpv play the same clip at the same
# time, each into a null sink of its own (one private PulseAudio server),
# while both sinks' monitors are recorded; bench_sound_marks reads the
# recordings. The clip is a 440 Hz tone with a 1 ms click (an 8 kHz burst)
# every 0.5 s, made with ffmpeg's lavfi; it never holds a sample at zero for
# even 1 ms. Figures, each per run and per 10 minutes of playback:
#  - gaps: runs of exact zeros of 5 ms (GAP_MS) or more between the first
#    and the last sound (silence put in; a loop's pause, when LOOP_DELAY
#    gives one, is counted apart);
#  - clicks off the grid: clicks more than 2 ms (and 10 ms) away from where
#    the one before puts them, once the zeros between are taken out (content
#    lost or played twice);
#  - the program's trace lines about its device: how often it ran dry (an
#    underrun: its sound thread, or the server, came too late), the
#    "sound device buffer" lines (the buffer it moved to) and the frames it
#    padded (its reader had nothing made). mpv says nothing.
# First a bare reference: paplay plays the clip's sound from a file into the
# same sink, recorded the same way; it must read 0 gaps and 0 clicks off the
# grid, or the figures after it say nothing. Then the same made 50 % +2 by
# the rubberband tool (when installed): a stretch places clicks a few
# milliseconds early or late on its own, which counts at 2 ms; the 10 ms
# figure must read 0.
#
# Cases (CASES):
#  loop   a project at 50 % +2 with a loop 2-12 s at 50 % +2, count 999 (no
#         delay), played from the start; mpv at --speed=0.5 with its
#         rubberband filter at +2 semitones, looping 2-12 s with --ab-loop-a,
#         --ab-loop-b and --ab-loop-count=inf (mpv cannot loop a region as
#         the program does). Clicks fall every 1 s.
#  plain  the clip at 100 % from the start, in the program and in mpv.
# Loads (LOADS): quiet (the machine as it is), cpuN (stress-ng --cpu N),
# stress (stress-ng's CPU, memory and disk workers) and compile (a loop
# building this tree without ccache at -j16 in a scratch folder, beside a
# loop running the test programs of TESTS, a build folder, eight at a time).
# The load average and the machine's other programs are part of the figure:
# it is printed with each run. Run under "taskset -c 2-7", stress-ng's
# workers share those 6 cores; the script says so beside each run.
#
# Usage: [PLAY_SECONDS=600] [CASES="loop plain"] [LOADS="quiet cpu4 cpu8 cpu16"]
#        [RUNS=1] [RATE=48000] [GAP_MS=5] [LOOP_DELAY=-1] [REFERENCE_SECONDS=60]
#        [TESTS=DIR] [PROGRAM=tarnwell] [KEEP=1] bench/sound_gaps.sh [BUILD_DIR]
# SINK=pipe records the program's sound at a pipe sink (see
# bench/window_session.sh) instead of a null sink's monitor.
# PLAY_SECONDS is each run's length (600 for the real figure, 60 or 30 for
# a quick check). RUNS is how many runs each case has under each load, each
# a fresh start of the program (a dropout that comes once a session, at its
# first play, shows as a count of runs). PROGRAM measures another build's executable;
# UNPRIVILEGED=1 runs the sound server and both players without the right
# to real-time scheduling (see bench/window_session.sh); PEER=none plays the
# program alone (mpv's start on the same sound server is itself a moment the
# program's device may run dry).
# Needs what bench/window_session.sh needs, mpv, parec, paplay, stress-ng,
# bench_sound_marks, rubberband (rubberband-cli) for the stretched reference
# and, for the compile load, cmake and ninja. Nothing here
# fails on timing: the figures are printed.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=sound_gaps
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"

SECONDS_PER_RUN=${PLAY_SECONDS:-600}
RATE=${RATE:-48000}
CASES=${CASES:-loop plain}
LOADS=${LOADS:-quiet cpu4 cpu8 cpu16}
GAP_MS=${GAP_MS:-5}
LOOP_DELAY=${LOOP_DELAY:--1}
TESTS=${TESTS:-$BUILD}
SUMMARY=$WORK/summary.txt

# The compile load: the build in a scratch folder from scratch, again and
# again, and the test suite, again and again. Each loop is a process group
# of its own, ended whole.
start_compile_load() {
    echo "load: this tree built at -j16 without ccache, and its test programs eight at a time"
    scratch=$WORK/scratch
    mkdir -p "$scratch"
    CCACHE_DISABLE=1 cmake -S "$ROOT" -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        >"$WORK/scratch_configure.log" 2>&1
    setsid sh -c "while :; do ninja -C '$scratch' -t clean >/dev/null 2>&1;
                  CCACHE_DISABLE=1 ninja -C '$scratch' -j16 >/dev/null 2>&1; done" &
    LOADPIDS="$LOADPIDS $!"
    # The test programs themselves, eight at a time (ctest would write its
    # records into that build folder).
    mkdir -p "$WORK/tests"
    setsid sh -c "cd '$WORK/tests' && while :; do ls '$TESTS'/bin/*_tst_* | QT_QPA_PLATFORM=offscreen \
                  xargs -P8 -I{} timeout 120 {} >/dev/null 2>&1; done" &
    LOADPIDS="$LOADPIDS $!"
    sleep 40
}

record() { # SINK FILE; $! is the recorder
    parec "--device=$1.monitor" --format=s16le "--rate=$RATE" --channels=1 --raw >"$2" &
}

marks() { # FILE CLICK_PERIOD [PAUSE_MS [FROM SECONDS]]
    "$BIN/bench_sound_marks" gaps "$1" "$RATE" "$2" "$GAP_MS" "${3:-0}" "${4:-0}" "${5:-0}"
}

# The clip: long enough for a run at 100 %, with a small picture (the
# program plays videos; the picture is not measured).
CLIP_SECONDS=$((SECONDS_PER_RUN + 40))
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x180:rate=25:duration=$CLIP_SECONDS" \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)+0.4*lt(mod(t-0.25\,0.5)\,0.001)*sin(2*PI*8000*t):s=44100:d=$CLIP_SECONDS" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$WORK/clip.mp4" || exit 1
# loop: 50 % +2 throughout, the loop 2-12 s (frames 50-300) at 50 % +2.
# plain: 100 %, its loop at the clip's end, never reached.
if ! "$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/loop.twp" 50 2 50 300 50 2 999 "$LOOP_DELAY" \
    >/dev/null 2>"$WORK/make.log" ||
    ! "$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/plain.twp" 100 0 \
        $(((CLIP_SECONDS - 5) * 25)) $(((CLIP_SECONDS - 4) * 25)) 100 0 0 -1 >/dev/null 2>>"$WORK/make.log"; then
    echo "could not make the projects"
    cat "$WORK/make.log"
    exit 1
fi

start_session
# The program's sink: a null sink's monitor, or with SINK=pipe the pipe
# sink, every frame it played (a monitor can show a rewind of the sink,
# as at a start or seek, as zeros that no one hears).
TW_SINK=tw
[ "${SINK:-null}" = pipe ] && TW_SINK=out
pactl load-module module-null-sink sink_name=tw "rate=$RATE" >/dev/null
pactl load-module module-null-sink sink_name=peer "rate=$RATE" >/dev/null

one_run() { # CASE LOAD
    label=$1.$2
    case $1 in
    loop)
        period=1.0
        pause=$([ "$LOOP_DELAY" -ge 1 ] && echo $((LOOP_DELAY * 1000)) || echo 0)
        mpvargs="--speed=0.5 --af=rubberband=pitch-scale=1.122462 --ab-loop-a=2 --ab-loop-b=12 --ab-loop-count=inf"
        ;;
    *)
        period=0.5
        pause=0
        mpvargs=""
        ;;
    esac
    : >"$TRACE"
    PULSE_SINK=$TW_SINK
    export PULSE_SINK
    start_program "$WORK/$1.twp"
    PULSE_SINK=out
    tw=$(echo "$PIDS" | awk '{print $NF}')
    [ "${PEER:-mpv}" = none ] && mpvbin=true || mpvbin=mpv
    # shellcheck disable=SC2086 # the options are words
    $LAUNCH "$mpvbin" --no-config --vo=x11 --ao=pulse --audio-device=pulse/peer --really-quiet --pause \
        $mpvargs --input-ipc-server="$WORK/mpv.sock" "$WORK/clip.mp4" >"$WORK/mpv.log" 2>&1 &
    mpv=$!
    sleep 3
    recorded=$(now)
    record_sink "$TW_SINK" "$WORK/$label.tw.raw"
    record peer "$WORK/$label.mpv.raw"
    rec2=$!
    sleep 1
    start=$(load_average)
    pressure=$(cpu_pressure)
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    tw_from=$(since "$recorded")
    xdotool key --window "$WIN" space
    mpv_from=$(since "$recorded")
    [ "${PEER:-mpv}" = none ] || echo '{ "command": ["set_property", "pause", false] }' | python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.stdin.read().encode() + b"\n")' \
        "$WORK/mpv.sock"
    sleep "$SECONDS_PER_RUN" &
    wait $!
    echo "  load average at the start $start, at the end $(load_average);" \
        "CPU pressure (some, 10 s) at the start $pressure %, at the end $(cpu_pressure) %"
    stop_recording
    kill "$rec2" 2>/dev/null
    wait "$rec2" 2>/dev/null
    kill "$mpv" "$tw" 2>/dev/null
    wait "$mpv" "$tw" 2>/dev/null
    # From each player's start on, the run's length less a second (the
    # first sound comes a moment after the start; the end is the run's).
    marks "$WORK/$label.tw.raw" "$period" "$pause" "$tw_from" $((SECONDS_PER_RUN - 1)) >"$WORK/$label.tw.txt"
    marks "$WORK/$label.mpv.raw" "$period" 0 "$mpv_from" $((SECONDS_PER_RUN - 1)) >"$WORK/$label.mpv.txt"
    printf '  %-9s %s\n' Tarnwell "$(cat "$WORK/$label.tw.txt")"
    [ "${PEER:-mpv}" = none ] || printf '  %-9s %s\n' mpv "$(cat "$WORK/$label.mpv.txt")"
    dry=$(count '^sound device ran dry$')
    buffers=$(count '^sound device buffer')
    echo "  Tarnwell's device: ran dry $dry times," \
        "padded $(grep -a '^sound device padded' "$TRACE" | awk '{s += $4} END {print s + 0}') frames," \
        "$buffers \"sound device buffer\" lines$(grep -a '^sound device buffer' "$TRACE" | head -1 |
            sed 's/^sound device /, the first: /')$(grep -a '^sound device buffer' "$TRACE" | tail -1 |
            sed 's/^sound device /, the last: /')"
    echo "$1 $2 $(echo "$start" | tr ' ' /) $(per10 "$WORK/$label.tw.txt") $dry" \
        "$(per10 "$WORK/$label.mpv.txt")" >>"$SUMMARY"
    [ "${KEEP:-0}" = 1 ] && cp "$TRACE" "$WORK/$label.${run:-1}.trace"
    rm -f "$WORK/$label.tw.raw" "$WORK/$label.mpv.raw"
}

# The per-10-minute figures of a bench_sound_marks line: gaps, clicks off
# the grid by more than 2 ms, and by more than 10 ms.
per10() {
    sed -n '1s/.*gaps ( *\([0-9.]*\) per 10 min.*grid ( *\([0-9.]*\) per 10 min; by > 10 ms [0-9]*, *\([0-9.]*\) per.*/\1 \2 \3/p' "$1"
}

echo "== sound gaps: $SECONDS_PER_RUN s a run, $RATE Hz sinks, $(nproc) cores for this run" \
    "($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')) of $(getconf _NPROCESSORS_ONLN) =="
echo "bare reference: paplay, the clip's sound from a file, ${REFERENCE_SECONDS:-60} s, no load of ours" \
    "(load average $(load_average)); must read 0 gaps, 0 off the grid:"
ffmpeg -loglevel error -y -i "$WORK/clip.mp4" -vn -t "${REFERENCE_SECONDS:-60}" -ac 1 "$WORK/reference.wav" || exit 1
paplay_recorded "$TW_SINK" "$WORK/reference.wav" "$WORK/reference.raw"
printf '  %-9s %s\n' paplay "$(marks "$WORK/reference.raw" 0.5)"
# The same stretched to half speed at +2 by the rubberband tool (the same
# library): what a stretch alone does to the clicks (its own placing
# shows at 2 ms, none should at 10 ms).
if command -v rubberband >/dev/null; then
    echo "stretched reference: the first half of that, made 50 % +2 by the rubberband tool, through paplay:"
    ffmpeg -loglevel error -y -i "$WORK/reference.wav" -t "$((${REFERENCE_SECONDS:-60} / 2))" "$WORK/half.wav" &&
        rubberband -q -t 2 -p 2 "$WORK/half.wav" "$WORK/stretched.wav" >/dev/null 2>&1 || exit 1
    paplay_recorded "$TW_SINK" "$WORK/stretched.wav" "$WORK/stretched.raw"
    printf '  %-9s %s\n' paplay "$(marks "$WORK/stretched.raw" 1.0)"
fi

for load in $LOADS; do
    for case in $CASES; do
        echo
        case $case in
        loop) echo "== loop: count-999 loop 2-12 s at 50 % +2 (mpv --speed=0.5, rubberband +2, ab-loop), $load ==" ;;
        *) echo "== plain: 100 % from the start, $load ==" ;;
        esac
        if [ "$load" = compile ]; then start_compile_load; else start_load "$load" || continue; fi
        for run in $(seq "${RUNS:-1}"); do
            [ "${RUNS:-1}" -gt 1 ] && echo "run $run of $RUNS"
            one_run "$case" "$load"
        done
        stop_load
    done
done

echo
echo "== per 10 minutes ($SECONDS_PER_RUN s runs; load average 1/5/15 min at each run's start) =="
awk 'BEGIN { printf "%-6s %-8s %-16s | %-28s | %-18s\n", "", "", "", "Tarnwell", "mpv"
             printf "%-6s %-8s %-16s | %6s %6s %6s %7s | %6s %6s %6s\n", "case", "load", "load average",
                    "gaps", "off>2", "off>10", "dry/run", "gaps", "off>2", "off>10" }
     { printf "%-6s %-8s %-16s | %6s %6s %6s %7s | %6s %6s %6s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }' \
    "$SUMMARY"
