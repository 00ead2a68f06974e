#!/bin/sh
# How long the real window takes to show a project of many one-frame
# fragments, each from another place of a long clip, what it holds then,
# and how it ends once it shows them. The program is started on the project
# with its log on, in its own X server under openbox (window_session.sh);
# its log is followed as it grows and each step of the open stamped when it
# appears: the read's end ("Begin adopting"), the project adopted ("Input
# controller executed."), the timeline's refresh ("Timeline refresh:"), the
# rows' widgets in place while the track's waveform is still being made
# ("Timeline shows the fragments in view, waiting"; when it is) and the rows
# showing every fragment in view with its slice ("Timeline shows every
# fragment in view: N of M", N the thumbnails a row holds). SETTLE (2) seconds after
# that the program is asked to end by WAY: a termination signal (sigterm)
# or Ctrl+Q to the window (quit).
#
# Projects: COUNTS ("5000 200000") fragments over a clip of CLIP_SECONDS
# (120) of lavfi test picture and tone (bench_make_fragments_project), in
# the form FORM (own: as the program saves it; short: the fewest bytes its
# reader takes); each
# with each way of WAYS ("sigterm quit"), quiet and beside each load of
# LOADS ("quiet cpu8", see start_load in window_session.sh); at most LIMIT
# (300) seconds a run.
#
# SPACE_AT (seconds, "0.5 3 8 15" say), when given, times Space instead:
# for each count, load and each of those seconds after the program begins
# to make the project's fragment players (its trace's "player state 0 ->
# 1"), a fresh start of the program whose window gets Space then. The
# program plays into a pipe sink (window_session.sh's SINK=pipe) recorded
# from the press on; one line a run: the first sound after Space (ms, from
# the recording: bench_sound_marks onset), the first picture shown (ms, the
# program's trace stamped as it comes: STAMP=1), how many fragment players
# were made when playback started ("all" when it waited for the last) and
# the load average; the program is then ended by SIGTERM. A moment may also
# be "window": Space as soon as the window shows, before the players begin
# (the line then says when they began, after Space). Each line says when
# Space came after the players began (as pressed, + late) and, when the
# players were all made before it, when the last was.
# SEEK (per mille of the timeline), when given with SPACE_AT, drags the
# position slider's knob there first (the window at 1024x800 in the
# screen's corner, as jump_silence.sh drags it), then presses Space: a Play
# past the players made, which waits for them. The line says the frame
# playback began at, and the screen is shot 1 s after Space and every 5 s
# until the first picture (space-N.png in the work folder), for the status
# bar's words meanwhile. KEEP=1 keeps the work folder, with each run's
# stamped trace and recording.
#
# Usage: [COUNTS="5000 200000"] [FORM=own|short] [WAYS="sigterm quit"] [LOADS="quiet cpu8"]
#        [SPACE_AT="seconds|window ..."] [SEEK=per-mille] [KEEP=1] bench/large_open.sh [BUILD_DIR]
# Prints one line per run: seconds from the start to the window, to the
# read's end, to the project adopted, to the rows shown, and the rows' part
# alone (from the project adopted to the rows shown; "from read" from the
# read's end; "widgets" to the widgets in place before the waveform came,
# "-" when it was there first; "window thread" the processor seconds the
# window's thread used meanwhile, for all it did: the rows, the player's
# rebuild, painting), the thumbnails a row holds of the fragments, the resident
# memory then (MiB); the exit status, the milliseconds from the request to
# the end, and whether the window's settings were written. Never fails on
# timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=large
SPACE_AT=${SPACE_AT:-}
# shellcheck disable=SC2034 # read by window_session.sh
[ -n "$SPACE_AT" ] && SINK=pipe STAMP=1
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNTS=${COUNTS:-"5000 200000"}
WAYS=${WAYS:-"sigterm quit"}
LOADS=${LOADS:-"quiet cpu8"}
CLIP_SECONDS=${CLIP_SECONDS:-120}
SETTLE=${SETTLE:-2}
LIMIT=${LIMIT:-300}
FORM=${FORM:-own}

ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=$CLIP_SECONDS" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$CLIP_SECONDS" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/clip.mp4" || exit 1
for count in $COUNTS; do
    "$BIN/bench_make_fragments_project" "$WORK/clip.mp4" "$WORK/many-$count.twp" "$count" "$FORM" >/dev/null \
        2>"$WORK/make.log" || {
        echo "could not make the project of $count"
        cat "$WORK/make.log"
        exit 1
    }
done
start_session

# Follows the program's log (in its home) from its first line and writes
# "SECONDS CPU STEP [REST]" for each step of the open as it appears, CPU
# being the seconds of processor the window's thread (the program's first,
# whose number the file PIDFILE holds) has used by then.
cat >"$WORK/stamp.py" <<'PY'
import glob, os, sys, time
home, out, pidfile = sys.argv[1], sys.argv[2], sys.argv[3]
ticks = os.sysconf("SC_CLK_TCK")

def cpu():
    try:
        pid = open(pidfile).read().strip()
        fields = open("/proc/%s/task/%s/stat" % (pid, pid)).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / ticks
    except (OSError, ValueError, IndexError):
        return -1.0

steps = [("Begin adopting", "read"), ("Input controller executed.", "adopted"),
         ("Timeline refresh:", "refresh"), ("Timeline shows the fragments in view, waiting", "widgets"),
         ("Timeline shows every fragment in view:", "shown")]
seen = set()
with open(out, "w") as stamps:
    path, offset, rest = None, 0, b""
    while True:
        if path is None:
            found = glob.glob(os.path.join(home, "**", "log_*.txt"), recursive=True)
            if not found:
                time.sleep(0.01)
                continue
            path = found[0]
        with open(path, "rb") as log:
            log.seek(offset)
            chunk = log.read()
        offset += len(chunk)
        now = time.time()
        lines = (rest + chunk).split(b"\n")
        rest = lines.pop()
        for raw in lines:
            line = raw.decode("utf-8", "replace")
            for text, step in steps:
                # The rows count once the project is adopted (a start
                # shows the empty project first).
                early = step in ("refresh", "widgets", "shown") and "adopted" not in seen
                if text in line and step not in seen and not early:
                    seen.add(step)
                    stamps.write("%.3f %.2f %s %s\n" % (now, cpu(), step, line.split(text, 1)[1].strip()))
                    stamps.flush()
        if not chunk:
            time.sleep(0.01)
PY

settings_written() { grep -qs 'maximized' "$XDG_CONFIG_HOME"/*/*.conf "$HOME"/.config/*/*.conf 2>/dev/null && echo yes || echo no; }
stamp_of() { awk -v s="$1" '$3 == s { print $1; exit }' "$WORK/stamps.txt"; }
cpu_of() { awk -v s="$1" '$3 == s { print $2; exit }' "$WORK/stamps.txt"; }
secs() { [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }' || echo "-"; }

run() { # COUNT WAY LOAD
    rm -f "$XDG_CONFIG_HOME"/*/*.conf 2>/dev/null
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    : >"$WORK/stamps.txt"
    : >"$WORK/pid"
    python3 "$WORK/stamp.py" "$HOME" "$WORK/stamps.txt" "$WORK/pid" &
    stamper=$!
    t0=$(now)
    "$BIN/tarnwell" -log "$WORK/many-$1.twp" >"$TRACE" 2>"$WORK/stderr.txt" &
    app=$!
    echo "$app" >"$WORK/pid"
    win=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
    up=$(since "$t0")
    n=0
    while [ -z "$(stamp_of shown 2>/dev/null)" ] && [ "$n" -lt $((LIMIT * 10)) ] &&
        kill -0 "$app" 2>/dev/null; do
        sleep 0.1
        n=$((n + 1))
    done
    rss=$(awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$app/status" 2>/dev/null)
    sleep "$SETTLE"
    t1=$(now)
    case $2 in
    sigterm) kill -TERM "$app" ;;
    quit) xdotool windowactivate --sync "$win" key --clearmodifiers ctrl+q 2>/dev/null ;;
    esac
    wait "$app"
    status=$?
    took=$(awk -v a="$t1" -v b="$(now)" 'BEGIN { printf "%d", (b - a) * 1000 }')
    kill "$stamper" 2>/dev/null
    wait "$stamper" 2>/dev/null
    read_end=$(stamp_of read)
    adopted=$(stamp_of adopted)
    shown=$(stamp_of shown)
    widgets_at=$(stamp_of widgets)
    widgets=$(awk '$3 == "shown" { print $4 "/" $6; exit }' "$WORK/stamps.txt")
    rows_cpu=$(awk -v a="$(cpu_of adopted)" -v b="$(cpu_of shown)" \
        'BEGIN { if (a == "" || b == "" || a < 0) print "-"; else printf "%.2f", b - a }')
    printf "%7d %-7s %-6s window %4s s  read %5s  adopted %5s  shown %5s  rows %5s s (from read %5s, widgets %4s, window thread %4s s)  a row %-13s rss %5s MiB  exit %3d in %5d ms  settings %s  load %s\n" \
        "$1" "$2" "$3" "$up" "$(secs "$t0" "$read_end")" "$(secs "$t0" "$adopted")" "$(secs "$t0" "$shown")" \
        "$(secs "$adopted" "$shown")" "$(secs "$read_end" "$shown")" "$(secs "$adopted" "$widgets_at")" "$rows_cpu" \
        "${widgets:--}" "${rss:--}" "$status" "$took" "$(settings_written)" "$(load_average)"
}

# The wall time of the first line of the stamped trace matching $1 after
# wall time $2 (0: any), or nothing.
stamped_at() { awk -v t="${2:-0}" -v pattern="$1" '$1 >= t && $0 ~ pattern { print $1; exit }' "$TRACE.stamped"; }

space_run() { # COUNT SECONDS|window LOAD
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    launch_program "$WORK/many-$1.twp"
    app=$(echo "$PIDS" | awk '{print $NF}')
    if [ "$2" != window ]; then
        n=0
        until began=$(stamped_at 'player state 0 -> 1') && [ -n "$began" ]; do
            [ "$n" -ge $((LIMIT * 20)) ] && { echo "$1 $3: the preparation did not begin"; kill "$app"; return; }
            sleep 0.05
            n=$((n + 1))
        done
    fi
    win=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
    xdotool windowactivate --sync "$win" 2>/dev/null
    told=""
    if [ -n "${SEEK:-}" ]; then
        # The knob stands at the start: from there to SEEK per mille of the
        # groove (x 304-1013 at y 564 of the screen), in two steps.
        xdotool windowsize --sync "$win" 1024 800
        xdotool windowmove --sync "$win" 0 0
        sleep 0.5
        x=$((304 + SEEK * 709 / 1000))
        xdotool mousemove 304 564 mousedown 1 sleep 0.1 mousemove $(((304 + x) / 2)) 564 sleep 0.1 \
            mousemove "$x" 564 sleep 0.3 mouseup 1 mousemove 700 750
    fi
    if [ "$2" != window ]; then
        until [ "$(awk -v a="$began" -v d="$2" -v n="$(now)" 'BEGIN { print (n >= a + d) }')" = 1 ]; do sleep 0.01; done
    fi
    record_sink out "$WORK/space.raw"
    recorded=$(now)
    xdotool key space
    n=0
    shots=0
    until [ -n "$(stamped_at 'picture [0-9-]+ shown' "$recorded")" ] || [ "$n" -ge $((LIMIT * 10)) ]; do
        if [ -n "${SEEK:-}" ] &&
            [ "$(awk -v a="$recorded" -v s="$shots" -v n="$(now)" 'BEGIN { print (n >= a + 1 + 5 * s) }')" = 1 ]; then
            shots=$((shots + 1))
            shot "space-$shots"
        fi
        sleep 0.1
        n=$((n + 1))
    done
    sleep 3
    stop_recording
    kill -TERM "$app"
    wait "$app" 2>/dev/null
    # Where it played from: the first position reported after Space.
    [ -n "${SEEK:-}" ] && told=$(awk -v t="$recorded" '$1 >= t && / position reported / { print $4; exit }' \
        "$TRACE.stamped")
    if [ "${KEEP:-0}" = 1 ]; then
        cp "$TRACE.stamped" "$WORK/trace-$1-$3-$2.txt"
        cp "$WORK/space.raw" "$WORK/space-$1-$3-$2.raw"
    fi
    [ "$2" = window ] && began=$(stamped_at 'player state 0 -> 1')
    # When all were made before Space: the preparation's end after it began.
    all=$(awk -v a="${began:-0}" -v t="$recorded" '$1 >= a && $1 < t && /player state 1 -> / {
        printf "%.1f", $1 - a; exit }' "$TRACE.stamped")
    onset=$("$BIN/bench_sound_marks" onset "$WORK/space.raw" "${RATE:-44100}" 0 | awk '/first sound/ { printf "%.0f", $5 }')
    picture=$(stamped_at 'picture [0-9-]+ shown' "$recorded")
    made=$(awk -v t="$recorded" '$1 >= t && /playback starts with/ { print $5; exit }' "$TRACE.stamped")
    printf "%7d %-6s Space %6s s after the players began%s%s: first sound %6s ms, first picture %6s ms, players made at the start %7s%s  load %s\n" \
        "$1" "$3" "$([ -n "$began" ] && awk -v a="$began" -v b="$recorded" 'BEGIN { printf "%+.1f", b - a }' || echo "?")" \
        "$([ "$2" = window ] && echo " (as the window showed)")" "$([ -n "$all" ] && echo " (the last made at +$all s)")" \
        "${onset:--}" \
        "$([ -n "$picture" ] && awk -v a="$recorded" -v b="$picture" 'BEGIN { printf "%.0f", (b - a) * 1000 }' || echo -)" \
        "${made:-all}" "$([ -n "${SEEK:-}" ] && echo ", the knob at $SEEK per mille, played from frame ${told:--}")" "$(load_average)"
}

for load in $LOADS; do
    start_load "$load" || exit 1
    for count in $COUNTS; do
        if [ -n "$SPACE_AT" ]; then
            for at in $SPACE_AT; do
                space_run "$count" "$at" "$load"
            done
            continue
        fi
        for way in $WAYS; do
            run "$count" "$way" "$load"
        done
    done
    stop_load
done
