#!/bin/sh
# Inserted silence: the program and mpv play the same clip at the same time,
# each into a null sink of its own (one private PulseAudio server), while
# both sinks' monitors are recorded; the recordings' runs of exact zeros are
# the silence that was inserted (the clip is a 440 Hz tone with beeps, which
# never holds a sample at zero for even 1 ms). Each run is made quiet (the
# machine as it is) and under a compile load: a loop building this tree
# without ccache at -j16 in a scratch build folder, beside a loop running the
# test programs of TESTS (a build folder, BUILD_DIR unless set) eight at a
# time. LOADS may also name "stress": stress-ng's CPU, memory and disk
# workers. The load average and the machine's other programs
# are part of the figure: it is printed with each run.
#
# Both players play at 75 % and +2 semitones: the program a project made by
# bench_make_loop_project, mpv with --speed and its rubberband filter. The
# program's trace says how often its device ran dry (an underrun: its sound
# thread, or the server, came too late) and how much it padded (its reader
# had nothing made), and which buffer its device kept; mpv says nothing.
#
# Usage: [PLAY_SECONDS=30] [RATE=48000] [LOADS="quiet compile"] [TESTS=DIR]
#        [PROGRAM=tarnwell] [KEEP=1] bench/sound_gaps.sh [BUILD_DIR]
# PROGRAM measures another build's executable; UNPRIVILEGED=1 runs the sound
# server and both players without the right to real-time scheduling (see
# bench/window_session.sh); PEER=none plays the program alone (mpv's start
# on the same sound server is itself a moment the program's device may run
# dry).
# Needs what bench/window_session.sh needs, mpv, parec, python3, cmake and
# ninja. Nothing here fails on timing: the figures are printed.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=sound_gaps
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"

SECONDS_PER_RUN=${PLAY_SECONDS:-30}
RATE=${RATE:-48000}
LOADS=${LOADS:-quiet compile}
LOADPIDS=""
TESTS=${TESTS:-$BUILD}

stop_load() {
    for p in $LOADPIDS; do kill -- "-$p" 2>/dev/null; done
    LOADPIDS=""
}
trap 'stop_load; cleanup' EXIT

# The compile load: the build in a scratch folder from scratch, again and
# again, and the test suite, again and again. Each loop is a process group
# of its own, ended whole.
start_compile_load() {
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

# Runs of exact zeros of 2 ms or more between the first and the last sound
# of a mono 16-bit recording: count, total, longest and the list (ms).
zeros() { # FILE
    python3 - "$1" "$RATE" <<'EOF'
import sys, array
data = array.array('h')
with open(sys.argv[1], 'rb') as f:
    data.frombytes(f.read())
rate = int(sys.argv[2])
n = len(data)
first = next((i for i in range(n) if data[i] != 0), n)
last = next((i for i in range(n - 1, -1, -1) if data[i] != 0), -1)
runs, i = [], first
while i <= last:
    if data[i] == 0:
        j = i
        while j <= last and data[j] == 0:
            j += 1
        if j - i >= rate // 500:
            runs.append((i - first, j - i))
        i = j
    else:
        i += 1
played = max(0, last - first + 1) / rate
total = sum(r[1] for r in runs) * 1000 / rate
longest = max((r[1] for r in runs), default=0) * 1000 / rate
where = ' '.join('%.0f@%.1fs' % (r[1] * 1000 / rate, r[0] / rate) for r in runs)
print('%5.1f s played, %3d runs, %7.1f ms in all, longest %5.1f ms  %s' % (played, len(runs), total, longest, where))
EOF
}

ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=640x360:rate=25:duration=120" \
    -f lavfi -i "sine=frequency=440:beep_factor=4:sample_rate=44100:duration=120" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$WORK/clip.mp4" || exit 1
# Project values 75 % and +2; its loop lies past what is played.
"$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/lesson.twp" 75 2 2900 2950 >/dev/null 2>"$WORK/make.log" \
    || { echo "could not make the project"; cat "$WORK/make.log"; exit 1; }

start_session
pactl load-module module-null-sink sink_name=tw "rate=$RATE" >/dev/null
pactl load-module module-null-sink sink_name=peer "rate=$RATE" >/dev/null

one_run() { # LABEL
    label=$1
    : >"$TRACE"
    PULSE_SINK=tw; export PULSE_SINK
    start_program "$WORK/lesson.twp"
    PULSE_SINK=out
    tw=$(echo "$PIDS" | awk '{print $NF}')
    [ "${PEER:-mpv}" = none ] && mpvbin=true || mpvbin=mpv
    $LAUNCH "$mpvbin" --no-config --vo=x11 --ao=pulse --audio-device=pulse/peer --really-quiet --pause \
        --speed=0.75 --af=rubberband=pitch-scale=1.122462 --input-ipc-server="$WORK/mpv.sock" \
        "$WORK/clip.mp4" >"$WORK/mpv.log" 2>&1 &
    mpv=$!
    sleep 3
    parec --device=tw.monitor --format=s16le "--rate=$RATE" --channels=1 --raw >"$WORK/$label.tw.raw" &
    rec1=$!
    parec --device=peer.monitor --format=s16le "--rate=$RATE" --channels=1 --raw >"$WORK/$label.mpv.raw" &
    rec2=$!
    sleep 1
    echo "load at the start of the $label run: $(uptime | sed 's/.*load/load/')"
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    xdotool key --window "$WIN" space
    echo '{ "command": ["set_property", "pause", false] }' | python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.stdin.read().encode() + b"\n")' \
        "$WORK/mpv.sock"
    sleep "$SECONDS_PER_RUN" & wait $!
    echo "load at the end of the $label run:   $(uptime | sed 's/.*load/load/')"
    kill "$rec1" "$rec2" 2>/dev/null
    wait "$rec1" "$rec2" 2>/dev/null
    kill "$mpv" "$tw" 2>/dev/null
    wait "$mpv" "$tw" 2>/dev/null
    printf '  %-9s %s\n' Tarnwell "$(zeros "$WORK/$label.tw.raw")"
    printf '  %-9s %s\n' mpv "$(zeros "$WORK/$label.mpv.raw")"
    echo "  Tarnwell's device: ran dry $(count '^sound device ran dry') times," \
        "padded $(grep -a '^sound device padded' "$TRACE" | awk '{s += $4} END {print s + 0}') frames;" \
        "$(grep -a '^sound device buffer' "$TRACE" | tail -1 | sed 's/^sound device //')"
    cp "$TRACE" "$WORK/$label.trace"
}

echo "== inserted silence, $SECONDS_PER_RUN s of playback at 75 % +2, $RATE Hz sinks, $(nproc) cores =="
for load in $LOADS; do
    case $load in
    quiet) one_run quiet ;;
    compile)
        start_compile_load
        one_run compile
        stop_load
        ;;
    stress)
        # CPU, memory and disk workers, each kind a process group of its own.
        # The disk worker writes its files under the work folder, not into
        # the folder the bench was started from.
        setsid stress-ng --cpu "$(nproc)" --vm 2 --vm-bytes 1G --hdd 1 --temp-path "$WORK" --quiet \
            >/dev/null 2>&1 &
        LOADPIDS="$LOADPIDS $!"
        sleep 10
        one_run stress
        stop_load
        ;;
    *) echo "unknown load $load" ;;
    esac
done
