# shellcheck shell=sh
# Shared by the scripts that try the real window as a user does: sourced,
# not run. Sets up a private home, an X server (Xvfb) under openbox and a
# PulseAudio server playing into a null sink, and gives helpers to start
# the program with its log on and to read its playback trace.
# SINK=pipe plays into a pipe sink instead (mono, 16 bits, at $RATE or
# 44100 Hz, paced by the system clock), whose FIFO in the work folder is
# read without a break from the start of the session into one file: it
# hands on every frame the sink plays. A null sink's monitor is no record
# of a stream that is flushed and given new sound: the server rewinds the
# sink and plays that moment again, and the monitor, which already has
# it, drops the new sound's first milliseconds.
#
# Before sourcing, set NAME (for the work folder). Afterwards: $WORK, $BIN,
# $TRACE, $DISPLAY; start_session; start_program ARGS...; check; count;
# wait_count; last_position; last_picture; moves_on; shot; start_load,
# stop_load and load_average for a load beside a run; log_text, filled,
# unfinished, tools_left and escape_and_report for an open; record_sink and
# stop_recording to record a sink, paplay_recorded for a bare reference;
# now and since for times; test_clip for a clip of test picture and tone;
# open_by_dialog to open a file as a user does.
# With STAMP=1 the program's trace is also written, each line led by the
# wall time (as `now` gives it) it came at, to $TRACE.stamped: by a stamper
# ten nice levels above the programs, where the account may raise it (on a
# busy machine a stamper at the programs' level read lines 50-100 ms late).
# PROGRAM, when
# set, is the executable started instead of the build's own; SCREEN, when
# set, is the X server's screen (1280x1024x24). UNPRIVILEGED=1
# starts the sound server and the program without the right to raise a
# thread's scheduling (CAP_SYS_NICE; with the account's limits at 0), as an
# ordinary account meets them: neither gets real-time scheduling; $LAUNCH is
# the prefix that does it.

# --help (or -h) prints the sourcing script's own header, its usage, and
# nothing is started.
case "${1:-}" in
-h | --help)
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
    ;;
esac

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
BIN=$BUILD/bin
WORK=$(mktemp -d "/tmp/tw_$NAME.XXXXXX")
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/home/.config" \
       XDG_CACHE_HOME="$WORK/home/.cache" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
TRACE=$WORK/trace.txt
LAUNCH=""
[ "${UNPRIVILEGED:-0}" = 1 ] && LAUNCH="setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice"
PIDS=""
LOADPIDS=""

# A load beside a run, each part a process group of its own, ended whole by
# stop_load (and at the end). start_load quiet|cpuN|stress: nothing, N
# stress-ng CPU workers, or stress-ng's CPU, memory and disk workers; it
# says what it started and on how many cores (the cores this script may use:
# with "taskset -c 2-7" N workers share 6 cores).
start_load() { # LOAD
    case $1 in
    quiet) echo "load: none of ours" ;;
    cpu[0-9]*)
        setsid stress-ng --cpu "${1#cpu}" --quiet >/dev/null 2>&1 &
        LOADPIDS="$LOADPIDS $!"
        echo "load: stress-ng --cpu ${1#cpu}, sharing the $(nproc) cores this run may use" \
            "($(taskset -pc $$ 2>/dev/null | sed 's/.*: //'))"
        sleep 5
        ;;
    stress)
        # The disk worker writes its files under the work folder, not into
        # the folder the bench was started from.
        setsid stress-ng --cpu "$(nproc)" --vm 2 --vm-bytes 1G --hdd 1 --temp-path "$WORK" --quiet \
            >/dev/null 2>&1 &
        LOADPIDS="$LOADPIDS $!"
        echo "load: stress-ng --cpu $(nproc) --vm 2 --vm-bytes 1G --hdd 1"
        sleep 10
        ;;
    *)
        echo "unknown load $1" >&2
        return 1
        ;;
    esac
}
stop_load() {
    for p in $LOADPIDS; do kill -- "-$p" 2>/dev/null; done
    LOADPIDS=""
}
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
# The share of the last ten seconds in which some thread waited for a core
# (the kernel's CPU pressure, %), or "-" where the kernel gives none.
cpu_pressure() { sed -n 's/^some avg10=\([0-9.]*\).*/\1/p' /proc/pressure/cpu 2>/dev/null | grep . || echo -; }

# The time now, and the seconds since a time taken so.
now() { date +%s.%N; }
ms_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%d", (b - a) * 1000 }'; }

# What the program's log says so far, and how many opens it has shown
# whole (its timeline filled).
log_text() { find "$HOME" -name 'log_*.txt' -exec cat {} + 2>/dev/null; }
filled() { log_text | grep -ac 'Timeline shows every fragment in view:'; }
# Converted files in the cache without their ".finished" marker.
unfinished() {
    find "$HOME" -name '*.avi' 2>/dev/null | while read -r f; do [ -e "$f.finished" ] || basename "$f"; done | tr '\n' ' '
}
# ffmpeg or ffprobe runs started by the program, still there.
tools_left() { pgrep -a -f 'ffmpeg|ffprobe' 2>/dev/null | grep -c "$WORK" || true; }
# Presses Escape (the opening bar's Cancel) in the program's window, the
# open at a step, and prints one line starting with LABEL: how soon the
# log said the open was cancelled, whether the window still shows $TITLE,
# the cache's unfinished files (and those just before) and the tools left.
escape_and_report() { # LABEL
    during=$(unfinished)
    t0=$(now)
    xdotool key Escape
    n=0
    while ! log_text | grep -aq 'cancelled' && [ "$n" -lt 300 ]; do sleep 0.01; n=$((n + 1)); done
    took=$(ms_since "$t0")
    sleep 2
    title=$(xdotool getwindowname "$WIN")
    same=$([ "$title" = "$TITLE" ] && echo "the project open before" || echo "CHANGED: $title")
    said=$(log_text | grep -aq 'cancelled' && echo "said after $took ms" || echo "NOT SAID")
    printf "cancel  %s  %s  window shows %s  unfinished in cache: %s(during: %s)  tools left %s  load %s\n" \
        "$1" "$said" "$same" "$(unfinished)" "$during" "$(tools_left)" "$(load_average)"
}

# Opens PATH as a user does: Ctrl+O in WINDOW, the path typed into the
# file dialog, Enter. Returns 1 when no file dialog came within 20 s.
open_by_dialog() { # WINDOW PATH
    xdotool windowactivate --sync "$1" 2>/dev/null
    xdotool key ctrl+o
    n=0
    until dlg=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -1) && [ -n "$dlg" ]; do
        [ "$n" -ge 400 ] && return 1
        sleep 0.05
        n=$((n + 1))
    done
    xdotool windowfocus --sync "$dlg" 2>/dev/null
    sleep 0.3
    xdotool type --delay 2 "$2"
    xdotool key Return
}

# Writes $WORK/NAME.mp4: SECONDS of lavfi's test picture (320x240, 25 fps)
# and a 440 Hz tone.
test_clip() { # NAME SECONDS
    ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=$2" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$2" \
        -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/$1.mp4"
}
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

# Records what sink SINK plays (mono, 16 bits, at $RATE) from now into
# RAW, until stop_recording: of the pipe sink ("out" with SINK=pipe), what
# its FIFO handed on; of any other, its monitor.
record_sink() { # SINK RAW
    _recording=$2
    if [ "${SINK:-null}" = pipe ] && [ "$1" = out ]; then
        # Whole frames of the one file the FIFO is read into.
        _recorded_from=$(($(stat -c %s "$WORK/sink.raw") / 2 * 2))
        _recorder=""
    else
        parec "--device=$1.monitor" --format=s16le "--rate=$RATE" --channels=1 --raw >"$2" &
        _recorder=$!
    fi
}
stop_recording() {
    if [ -n "$_recorder" ]; then
        kill "$_recorder"
        wait "$_recorder" 2>/dev/null
    else
        tail -c "+$((_recorded_from + 1))" "$WORK/sink.raw" >"$_recording"
    fi
}

# A bare reference: records sink SINK into RAW while paplay plays WAV into
# it, from about 1 s into the recording.
paplay_recorded() { # SINK WAV RAW
    record_sink "$1" "$3"
    sleep 1
    PULSE_SINK=$1 paplay "$2"
    sleep 0.5
    stop_recording
}

cleanup() {
    stop_load
    for p in $PIDS; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    if [ "${KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
# Whatever ends the script (its end, an interrupt, a timeout's TERM, a
# hang-up) ends what it started: a signal becomes an exit, and the exit
# cleans up.
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# shellcheck disable=SC2034 # read by the sourcing script
fail=0
check() { # NAME CONDITION-RESULT(0 ok) DETAIL
    if [ "$2" -eq 0 ]; then echo "ok   $1 ($3)"; else echo "FAIL $1 ($3)"; fail=1; fi
}

# The newest reported position, and the newest picture time shown.
last_position() { grep -a '^position reported ' "$TRACE" | tail -1 | awk '{print $3}'; }
last_picture() { grep -a '^picture [0-9-]* shown' "$TRACE" | tail -1 | awk '{print $2}'; }
count() { grep -ac "$1" "$TRACE"; }

# Waits up to $2 seconds for the trace to hold $1 lines matching $3.
wait_count() {
    n=0
    while [ "$(count "$3")" -lt "$1" ] && [ "$n" -lt "$(($2 * 10))" ]; do sleep 0.1; n=$((n + 1)); done
    [ "$(count "$3")" -ge "$1" ]
}

# Whether the counter and the pictures move on over $1 seconds.
moves_on() {
    p0=$(last_position); i0=$(last_picture)
    sleep "$1"
    p1=$(last_position); i1=$(last_picture)
    [ -n "$p1" ] && [ -n "$i1" ] && [ "${p1:-0}" -gt "${p0:-0}" ] && [ "${i1:-0}" -gt "${i0:-0}" ]
}

shot() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$WORK/$1.png"; }

# A display and a sound server of our own.
start_session() {
    # The server picks a free display itself and says which once it takes
    # connections: two sessions started at once took the same number.
    Xvfb -displayfd 3 -screen 0 "${SCREEN:-1280x1024x24}" -nolisten tcp >"$WORK/xvfb.log" 2>&1 3>"$WORK/display" &
    PIDS="$PIDS $!"
    for _ in $(seq 100); do
        n=$(cat "$WORK/display" 2>/dev/null)
        [ -n "$n" ] && break
        sleep 0.1
    done
    if [ -z "$n" ]; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    DISPLAY=:$n
    export DISPLAY
    openbox >"$WORK/openbox.log" 2>&1 & PIDS="$PIDS $!"
    sink="module-null-sink sink_name=out rate=44100"
    if [ "${SINK:-null}" = pipe ]; then
        # The reader opens the FIFO before the server does and drains it
        # until the end: a pipe sink whose FIFO fills up stops playing.
        mkfifo "$WORK/sink.fifo" || exit 1
        cat "$WORK/sink.fifo" >"$WORK/sink.raw" & PIDS="$PIDS $!"
        sink="module-pipe-sink sink_name=out rate=${RATE:-44100} channels=1 format=s16le"
        sink="$sink use_system_clock_for_timing=yes file=$WORK/sink.fifo"
    fi
    $LAUNCH pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "$sink" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse.sock" \
        -L module-always-sink >"$WORK/pulse.log" 2>&1 & PIDS="$PIDS $!"
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse.sock" PULSE_SINK=out
    sleep 1
}

# Starts the program on ARGS with its log on, its process last in $PIDS
# (with STAMP=1 through a FIFO to a stamper, which writes $TRACE and
# $TRACE.stamped).
launch_program() {
    if [ "${STAMP:-0}" = 1 ]; then
        rm -f "$WORK/trace.fifo"
        mkfifo "$WORK/trace.fifo" || exit 1
        : >"$TRACE"
        : >"$TRACE.stamped"
        nice -n -10 python3 -u -c '
import sys, time
plain, stamped = open(sys.argv[1], "ab"), open(sys.argv[2], "ab")
for line in sys.stdin.buffer:
    t = b"%.6f " % time.time()
    plain.write(line)
    plain.flush()
    stamped.write(t + line)
    stamped.flush()
' "$TRACE" "$TRACE.stamped" <"$WORK/trace.fifo" 2>/dev/null & PIDS="$PIDS $!"
        $LAUNCH "${PROGRAM:-$BIN/tarnwell}" -log "$@" >"$WORK/trace.fifo" 2>"$WORK/stderr.txt" & PIDS="$PIDS $!"
    else
        $LAUNCH "${PROGRAM:-$BIN/tarnwell}" -log "$@" >"$TRACE" 2>"$WORK/stderr.txt" & PIDS="$PIDS $!"
    fi
}

# Starts the program on ARGS with its log on, waits until its players are
# ready (OPEN_WAIT seconds at most, 60) and its window has the focus; $WIN
# is the window.
start_program() {
    launch_program "$@"
    wait_count 1 "${OPEN_WAIT:-60}" '^position reported' || { echo "the project did not open"; exit 1; }
    sleep 2
    WIN=$(xdotool search --sync --onlyvisible --name Tarnwell | head -1)
    xdotool windowactivate --sync "$WIN" 2>/dev/null; xdotool windowfocus --sync "$WIN" 2>/dev/null
}
