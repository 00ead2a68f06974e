#!/bin/sh
# A project whose media must be converted anew (its conversion gone from the
# cache, as after clearing it or on another machine) opened in the real
# window (Xvfb, openbox; see window_session.sh) over a small practice
# project that is open, with the real ffprobe and with a slow one (a
# stand-in first on the PATH that waits PROBE_SECONDS (5) before it runs
# the real one, every time):
#   waits     the project opened as a user does (Ctrl+O, its path, Enter),
#             the window pinged the whole time (bench_window_ping: the
#             window manager's ping, which a modal dialog does not hold
#             up) from Enter until the project is shown and SETTLE (2)
#             seconds more; also with only the conversion's record (its
#             ".avi.info") gone, the conversion itself still there
#   cancel    the project opened so, and the opening bar's Cancel (its
#             key, Escape) pressed at a step: "record" (only the record
#             gone: the conversion found in the cache is probed while the
#             project is read), "probe" (the source's
#             streams probed for their times, before ffmpeg writes),
#             "conversion" (ffmpeg writes the converted file) or
#             "converted" (the conversion is done and probed); then the
#             step the log was at when the key went (with the real ffprobe
#             a probe may be over by then) and the tools running then, what
#             the window shows (its title), what the cache holds (converted
#             files without their ".finished" marker), and whether any
#             ffmpeg or ffprobe is left running
# Each project's source is a clip of CLIP_SECONDS (60) of lavfi test
# picture and tone (720x576) that the cache no longer holds. Quiet and
# beside each load of LOADS ("quiet cpu8", see start_load in
# window_session.sh). PROGRAM, when set, is the program run instead of
# the build's own.
#
# Usage: [PROBES="real slow"] [PROBE_SECONDS=5] [LOADS="quiet cpu8"] [STEPS="record probe conversion converted"] [RUNS=1] [KEEP=1] bench/project_media_open.sh [BUILD_DIR]
# RUNS repeats every case that many times.
# Prints per probe, load and case: the pings, the longest and median wait
# of the window (ms) and the seconds until the project was shown; for
# Cancel, the milliseconds until the log said the open was cancelled, the
# title, the unfinished files in the cache and the tools left. Never fails
# on timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=project_media_open
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
PROBES=${PROBES:-"real slow"}
PROBE_SECONDS=${PROBE_SECONDS:-5}
CLIP_SECONDS=${CLIP_SECONDS:-60}
SETTLE=${SETTLE:-2}
LIMIT=${LIMIT:-180}
LOADS=${LOADS:-"quiet cpu8"}
STEPS=${STEPS:-"record probe conversion converted"}
RUNS=${RUNS:-1}

test_clip practice 8 || exit 1
"$BIN/bench_make_loop_project" "$WORK/practice.mp4" "$WORK/practice.twp" 100 0 >/dev/null 2>"$WORK/make.log" ||
    {
        echo "could not make the practice project"
        cat "$WORK/make.log"
        exit 1
    }

# A project over a clip no open has seen ($WORK/lessonN.mp4: its tone
# tells it apart), $WORK/lessonN.twp, whose conversion is then taken out
# of the cache: all of it, or with "record" only its record. N counts up
# from 1 (the caller counts: this runs in a subshell).
n_clip=0
lesson() { # N all|record
    clip="$WORK/lesson$1.mp4"
    ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=720x576:rate=25:duration=$CLIP_SECONDS" \
        -f lavfi -i "sine=frequency=$((400 + $1)):sample_rate=44100:duration=$CLIP_SECONDS" \
        -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$clip" || exit 1
    "$BIN/bench_make_loop_project" "$clip" "$WORK/lesson$1.twp" 100 0 >/dev/null 2>"$WORK/make.log" ||
        {
            echo "could not make the project over $clip"
            exit 1
        }
    converted=$(sed -n 's/.* name="\([^"]*\.avi\)".*/\1/p' "$WORK/lesson$1.twp" | head -1)
    case $2 in
    all) rm -f "$converted" "$converted.finished" "$converted.info" ;;
    record) rm -f "$converted.info" ;;
    esac
    echo "$WORK/lesson$1.twp"
}

# The slow ffprobe, first on the PATH of the program.
mkdir -p "$WORK/tools"
real_probe=$(command -v ffprobe)
printf '#!/bin/sh\nsleep %s\nexec "%s" "$@"\n' "$PROBE_SECONDS" "$real_probe" >"$WORK/tools/ffprobe"
chmod +x "$WORK/tools/ffprobe"

start_session

start_app() { # real|slow
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    path=$PATH
    [ "$1" = slow ] && path="$WORK/tools:$PATH"
    PATH=$path "${PROGRAM:-$BIN/tarnwell}" -log "$WORK/practice.twp" >"$TRACE" 2>"$WORK/stderr.txt" &
    APP=$!
    PIDS="$PIDS $APP"
    WIN=$(xdotool search --sync --onlyvisible --pid "$APP" | head -1)
    n=0
    while [ "$(filled)" -lt 1 ] && [ "$n" -lt $((LIMIT * 10)) ]; do sleep 0.1; n=$((n + 1)); done
    sleep "$SETTLE"
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    TITLE=$(xdotool getwindowname "$WIN")
}

stop_app() {
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
}

waits() { # PROBE LOAD all|record
    start_app "$1"
    n_clip=$((n_clip + 1))
    project=$(lesson "$n_clip" "$3")
    before=$(filled)
    "$BIN/bench_window_ping" "$WIN" 3600 20 "$WORK/pings.trace" >"$WORK/pings.txt" 2>&1 &
    pinger=$!
    start=$(now)
    open_by_dialog "$WIN" "$project" || { echo "no file dialog"; kill "$pinger"; stop_app; return; }
    done_at=""
    while :; do
        if [ -z "$done_at" ] && [ "$(filled)" -gt "$before" ]; then done_at=$(since "$start"); fi
        [ -n "$done_at" ] && [ "$(awk -v a="$start" -v d="$done_at" -v b="$(now)" 'BEGIN { print (b - a > d + '"$SETTLE"') }')" = 1 ] && break
        [ "$(ms_since "$start")" -ge $((LIMIT * 1000)) ] && break
        sleep 0.1
    done
    kill "$pinger"
    wait "$pinger" 2>/dev/null
    gone=$([ "$3" = all ] && echo "conversion gone" || echo "record gone")
    awk -v p="$1" -v l="$2" -v g="$gone" -v d="${done_at:-unfinished}" -v load="$(load_average)" \
        '/^pings / { median = $0; sub(/.*median /, "", median); sub(/ ms.*/, "", median)
                     printf "waits   %-4s %-6s %-15s pings %4d  longest %6.0f ms  median %4.0f ms  shown after %s s  load %s\n",
           p, l, g, $2, $4, median, d, load }' "$WORK/pings.txt"
    echo "  waits over 100 ms (ms): $(awk '$2 > 100 { printf " %.0f", $2 }' "$WORK/pings.trace")"
    echo "  title: $(xdotool getwindowname "$WIN")"
    stop_app
}

# The open's last step in the log so far, the project shown before the
# open having shown BEFORE times, the project opened PROJECT, its
# conversion CONVERTED.
open_step() { # BEFORE PROJECT CONVERTED
    log=$(log_text)
    if [ "$(filled)" -gt "$1" ]; then
        echo shown
    elif echo "$log" | grep -aq "Begin adopting the project read from \"$2"; then
        echo "being shown (no longer cancellable)"
    elif echo "$log" | grep -aq 'Converted\.'; then
        echo "converted probed"
    elif echo "$log" | grep -aq 'Start converting file'; then
        echo conversion
    elif echo "$log" | grep -aq 'VideoInputConverter finished with code 1'; then
        echo "source probed"
    elif echo "$log" | grep -aq 'Start checking file'; then
        echo "source checked"
    elif echo "$log" | grep -aq 'Original file exists'; then
        echo "source read"
    elif echo "$log" | grep -aq 'Track is invalid'; then
        echo "media looked for"
    elif echo "$log" | grep -aq "Loading media track.*$3"; then
        echo "conversion in the cache probed"
    else
        echo reading
    fi
}

# Waits (up to 10 s) until an ffprobe of a file whose path holds PATTERN
# runs.
wait_probe() { # PATTERN
    n=0
    while ! pgrep -f "ffprobe.*$1" >/dev/null 2>&1 && [ "$n" -lt 200 ]; do sleep 0.05; n=$((n + 1)); done
}

cancel() { # PROBE STEP LOAD
    start_app "$1"
    n_clip=$((n_clip + 1))
    gone=all
    [ "$2" = record ] && gone=record
    project=$(lesson "$n_clip" "$gone")
    converted=$(sed -n 's/.* name="\([^"]*\.avi\)".*/\1/p' "$project" | head -1)
    converted=$(basename "$converted")
    before=$(filled)
    open_by_dialog "$WIN" "$project" || { echo "no file dialog"; stop_app; return; }
    # The key goes to the window with the focus: the file dialog has gone
    # and the window has it back first (at the record's step the key came
    # before, into the closing dialog).
    n=0
    while [ "$(xdotool getactivewindow 2>/dev/null)" != "$WIN" ] && [ "$n" -lt 200 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    case $2 in
    record) sign="Loading media track.*$converted" ;;
    probe) sign='VideoInputConverter finished with code 1' ;;
    conversion) sign='Start converting file' ;;
    converted) sign='Converted\.' ;;
    esac
    n=0
    while ! log_text | grep -aq "$sign" && [ "$n" -lt $((LIMIT * 10)) ]; do sleep 0.1; n=$((n + 1)); done
    # Into the probe of the step, when it still runs.
    case $2 in
    record) wait_probe "$converted" ;;
    probe) wait_probe "lesson$n_clip\.mp4" ;;
    esac
    # Into the step: ffmpeg has written some of its file, or the probe of
    # the conversion runs (the slow one for some seconds; the real one may
    # be done before the key arrives).
    if [ "$2" = conversion ]; then
        n=0
        while [ -z "$(unfinished)" ] && [ "$n" -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
        sleep 1
    fi
    at="at: $(open_step "$before" "$project" "$converted"), $(tools_left) tools running"
    escape_and_report "$(printf '%-4s %-10s %-6s (%s)' "$1" "$2" "$3" "$at")"
    stop_app
}

for load in $LOADS; do
    start_load "$load" || exit 1
    for probe in $PROBES; do
        for _ in $(seq "$RUNS"); do
            waits "$probe" "$load" all
            waits "$probe" "$load" record
            for step in $STEPS; do
                cancel "$probe" "$step" "$load"
            done
        done
    done
    stop_load
done
