#!/bin/sh
# How long the real window takes to answer a click while it shows a project
# of many short fragments, each from another place of a long clip: a click
# on the menu bar's first menu (xdotool), timed until the menu is on the
# screen (a new visible window of the program), then Escape, over and over.
#
# The window runs in its own X server (Xvfb) under openbox. The project is
# COUNT (5000) one-frame fragments spread over a clip of CLIP_SECONDS (120)
# of lavfi test picture and tone (bench_make_fragments_project). Cases:
#   command line   the program started on the project
#   open over      the project opened (Ctrl+O, path, Enter) over a short
#                  practice project
#   reopen         the project opened again over itself
#   undo delete    the first DELETED (180) fragments selected on the ruler
#                  (its selection handles dragged), deleted (Delete), and
#                  the delete undone (Ctrl+Z); the undo is timed
#   redo delete    then the delete done again (Ctrl+Y)
#   silence        the program started on the practice project with a
#                  second of inserted silence after its clip (the silence
#                  file's media are found as the open goes on)
#   bookmarks      the program started on the practice project with
#                  BOOKMARKS (100000, the most a project may hold)
#                  bookmarks, spread over its frames
#   loops          the same with LOOPS (10000, the most) loops of a frame
#                  or two, spread over its frames
# CASES ("command edits open bookmarks silence") chooses them: "command"
# the command line, "edits" the delete, its undo and its redo (on the program
# started from the command line), "open" the idle window, open over and
# reopen, "bookmarks", "loops" and "silence". FORM (own) is the project's
# form: as the program saves it, or "short", the fewest bytes its reader
# takes (bench_make_fragments_project). With PING=1 the window is also
# pinged (bench_window_ping) from the moment it shows (or the case before
# ended) to the case's end, which tells the longest its thread was away
# from its event loop, a click or not. A case of a project the program
# refuses ends when its refusal shows.
# Each case is probed from its start until the program's log says the
# timeline shows every fragment in view (with PLAYERS=1, and that the
# fragment players are all made), and SETTLE (2) seconds more; at most
# LIMIT (120) seconds. Quiet and beside each load of LOADS ("quiet cpu8",
# see start_load in bench/window_session.sh).
#
# Usage: [COUNT=5000] [FORM=own|short] [PLAYERS=1] [CASES="command edits open bookmarks silence"] [LOADS="quiet cpu8"]
#        [BOOKMARKS=100000] [LOOPS=10000] [PING=1] [KEEP=1] bench/menu_answers.sh [BUILD_DIR]
# KEEP=1 keeps the work folder, with a screen shot of the selection made.
# Prints per case and load: the probes, the longest and median wait (ms),
# the seconds until every fragment in view was shown, the resident memory at
# the case's end, and the waits in order (and, with PING=1, the pings' line).
# A probe unanswered after LIMIT seconds reads as that wait. Never fails on
# timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=answers
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNT=${COUNT:-5000}
DELETED=${DELETED:-180}
CLIP_SECONDS=${CLIP_SECONDS:-120}
SETTLE=${SETTLE:-2}
LIMIT=${LIMIT:-120}
LOADS=${LOADS:-"quiet cpu8"}
FORM=${FORM:-own}
CASES=${CASES:-"command edits open bookmarks silence"}
# Places in the window, from its top left corner: the menu bar's "Export"
# title, and the ruler's selection end handle, which starts at the play
# position, the timeline's start; it is dragged DRAG pixels (about DELETED
# frames of the project at the window's size) to the right.
MENU_DX=${MENU_DX:-121}
MENU_DY=${MENU_DY:-9}
HANDLE_DX=${HANDLE_DX:-128}
HANDLE_DY=${HANDLE_DY:-625}
DRAG=${DRAG:-24}

test_clip long "$CLIP_SECONDS" && test_clip practice 8 || exit 1
"$BIN/bench_make_fragments_project" "$WORK/long.mp4" "$WORK/many.twp" "$COUNT" "$FORM" >/dev/null 2>"$WORK/make.log" &&
    "$BIN/bench_make_loop_project" "$WORK/practice.mp4" "$WORK/practice.twp" 100 0 >/dev/null 2>>"$WORK/make.log" ||
    {
        echo "could not make the projects"
        cat "$WORK/make.log"
        exit 1
    }

# The practice project with BOOKMARKS bookmarks, and with LOOPS loops, in
# its timeline's lists (beside its own loop).
python3 - "$WORK/practice.twp" "$WORK" "${BOOKMARKS:-100000}" "${LOOPS:-10000}" <<'PY' || exit 1
import re, sys
source, work, bookmarks, loops = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def put(text, tag, items):
    if "<%s/>" % tag in text:
        return text.replace("<%s/>" % tag, "<%s>\n%s</%s>" % (tag, items, tag), 1)
    return re.sub(r"(<%s[^>]*>)" % tag, lambda m: m.group(1) + "\n" + items, text, count=1)
text = open(source, encoding="utf-8").read()
marks = "".join('<marker name="Bookmark %d" frame="%d"/>\n' % (i + 1, i % 200) for i in range(bookmarks))
open(work + "/bookmarks.twp", "w", encoding="utf-8").write(put(text, "markers", marks))
spans = "".join('<loop name="Loop %d" start="%d" end="%d" tempo="100" pitch="0" count="999" delay="-1" volume="100"/>\n'
                % (i + 1, i % 199, i % 199 + 1 + i % 2) for i in range(loops - 1))
open(work + "/loops.twp", "w", encoding="utf-8").write(put(text, "loops", spans))
PY
# The practice project with a second of inserted silence after its clip.
python3 - "$WORK/practice.twp" "$WORK/silence.twp" "$BIN/silence_1_hour.avi" <<'PY' || exit 1
import re, sys
from xml.sax.saxutils import quoteattr
text = open(sys.argv[1], encoding="utf-8").read()
end = int(re.search(r'<duration units="(\d+)"', text).group(1))
silence = ('<track_fragment play_audio="1" repeat="1" volume="100" play_video="1">'
           '<start units="0"/><end units="1000000"/><position units="%d"/>'
           '<track orig_name=%s index="1" name=%s/></track_fragment>'
           % (end, quoteattr(sys.argv[3]), quoteattr(sys.argv[3])))
text = text.replace("</tracks>", silence + "</tracks>", 1)
text = re.sub(r'<duration units="\d+"', '<duration units="%d"' % (end + 1000000), text, count=1)
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY

start_session

ms_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%d", (b - a) * 1000 }'; }
# The program's visible windows: the main window, and a menu while one is up.
shown() { xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l; }
# The lines of the program's log (in its home) saying every fragment in view
# is shown.
filled() { find "$HOME" -name 'log_*.txt' -exec cat {} + 2>/dev/null | grep -ac 'Timeline shows every fragment in view:'; }
# The lines saying the player's fragment players are all made (a project of
# more than 200 fragments gets them in batches, after the rows show).
made() { find "$HOME" -name 'log_*.txt' -exec cat {} + 2>/dev/null | grep -ac 'Fragment players made:'; }

# Clicks the menu bar's "Export" menu and prints the milliseconds until the
# menu is up (a window more of the program's shown); closes it again. A
# probe takes a few xdotool runs: the figure of an idle window is the floor.
probe() {
    base=$(shown)
    t0=$(now)
    xdotool click 1
    while [ "$(shown)" -le "$base" ]; do
        if [ "$(ms_since "$t0")" -ge $((LIMIT * 1000)) ]; then
            echo $((LIMIT * 1000))
            return
        fi
        sleep 0.005
    done
    ms_since "$t0"
    xdotool key Escape
    n=0
    while [ "$(shown)" -gt "$base" ] && [ "$n" -lt 200 ]; do sleep 0.01; n=$((n + 1)); done
}

# Probes until the log holds more than FILLED lines of a complete timeline
# (and, with PLAYERS=1, more than MADE lines of the fragment players all
# made), then SETTLE seconds more; prints the case's figures.
probe_case() { # CASE LOAD FILLED [MADE]
    start=$(now)
    waits=""
    done_at=""
    while :; do
        if [ -z "$done_at" ] && [ "$(filled)" -gt "$3" ] &&
            { [ "${PLAYERS:-0}" != 1 ] || [ "$(made)" -gt "${4:-0}" ]; }; then done_at=$(since "$start"); fi
        [ -n "$done_at" ] && [ "$(awk -v a="$start" -v d="$done_at" -v b="$(now)" 'BEGIN { print (b - a > d + '"$SETTLE"') }')" = 1 ] && break
        [ "$(ms_since "$start")" -ge $((LIMIT * 1000)) ] && break
        # A refused project's box holds the menus.
        if refusal_shown; then
            done_at=$(since "$start")
            break
        fi
        waits="$waits $(probe)"
        sleep 0.1
    done
    rss=$(awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$APP/status" 2>/dev/null)
    echo "$waits" | tr ' ' '\n' | grep . | sort -n | awk -v c="$1" -v l="$2" -v d="${done_at:-unfinished}" -v r="${rss:--}" \
        '{ w[NR] = $1 } END { printf "%-13s %-6s probes %3d  longest %6d ms  median %5d ms  view shown after %s s  resident %s MiB  load %s\n",
           c, l, NR, w[NR], w[int((NR + 1) / 2)], d, r, "'"$(load_average)"'" }'
    echo "  waits (ms), in order:$waits"
    ping_result
}

start_app() { # ARGS...
    started=$(now)
    "$BIN/tarnwell" -log "$@" >"$TRACE" 2>"$WORK/stderr.txt" &
    APP=$!
    PIDS="$PIDS $APP"
    WIN=$(xdotool search --sync --onlyvisible --pid "$APP" | head -1)
    start_ping
    echo "  the window is up $(since "$started") s after the start"
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    place
}

# With PING=1, pings the window until ping_result, which prints the pings'
# line since the window showed (or the case before ended) and pings on for
# the next case.
start_ping() {
    [ "${PING:-0}" = 1 ] || return 0
    "$BIN/bench_window_ping" "$WIN" "$((LIMIT + 60))" 5 >"$WORK/ping.txt" 2>&1 &
    PINGER=$!
    PIDS="$PIDS $PINGER"
}
ping_result() {
    [ "${PING:-0}" = 1 ] || return 0
    kill -TERM "$PINGER" 2>/dev/null
    wait "$PINGER" 2>/dev/null
    echo "  pings meanwhile: $(cat "$WORK/ping.txt")"
    start_ping
}

# A refusal's box: a window of the program's titled "Open file".
refusal_shown() { xdotool search --all --onlyvisible --pid "$APP" --name '^Open file$' >/dev/null 2>&1; }

# The window's top left corner on the screen, and the places in it.
place() {
    left=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { print $4 }')
    top=$(xwininfo -id "$WIN" | awk '/Absolute upper-left Y/ { print $4 }')
    MENU_X=$((left + MENU_DX))
    MENU_Y=$((top + MENU_DY))
    HANDLE_X=$((left + HANDLE_DX))
    HANDLE_Y=$((top + HANDLE_DY))
    to_menu
}

# The pointer rests on the menu's title between probes (a move with --sync
# to where the pointer already is waits for seconds).
to_menu() {
    xdotool mousemove 0 0
    xdotool mousemove --sync "$MENU_X" "$MENU_Y"
}

stop_app() {
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
}

open_file() { # PATH
    open_by_dialog "$WIN" "$1"
}

# Drags the ruler's selection end handle from the timeline's start over
# about DELETED frames, deletes the selection (Delete) and waits until the
# timeline shows the rest.
delete_first() {
    before=$(filled)
    xdotool mousemove --sync "$HANDLE_X" "$HANDLE_Y" mousedown 1
    for step in $(seq 2 2 "$DRAG"); do
        xdotool mousemove --sync $((HANDLE_X + step)) "$HANDLE_Y"
        sleep 0.02
    done
    xdotool mouseup 1
    to_menu
    sleep 0.5
    [ "${KEEP:-0}" = 1 ] && shot selected
    xdotool key Delete
    n=0
    while [ "$(filled)" -le "$before" ] && [ "$n" -lt $((LIMIT * 10)) ]; do sleep 0.1; n=$((n + 1)); done
    find "$HOME" -name 'log_*.txt' -exec cat {} + 2>/dev/null | grep -a 'Timeline shows every fragment in view:' |
        tail -1 | sed 's/.*: \([0-9]*\) of \([0-9]*\).*/  after the delete: \1 of \2 fragments in view/'
    sleep "$SETTLE"
}

# Whether CASES holds the case.
wanted() { case " $CASES " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

for load in $LOADS; do
    start_load "$load" || exit 1

    if wanted command || wanted edits; then
        before=$(filled)
        players=$(made)
        start_app "$WORK/many.twp"
        if wanted command; then
            probe_case "command line" "$load" "$before" "$players"
        else
            n=0
            while [ "$(filled)" -le "$before" ] && [ "$n" -lt $((LIMIT * 10)) ]; do
                sleep 0.1
                n=$((n + 1))
            done
        fi
        if wanted edits; then
            delete_first
            before=$(filled)
            xdotool key ctrl+z
            probe_case "undo delete" "$load" "$before"
            before=$(filled)
            xdotool key ctrl+y
            probe_case "redo delete" "$load" "$before"
        fi
        stop_app
    fi

    if wanted open; then
        start_app "$WORK/practice.twp"
        sleep 3
        idle=""
        for _ in 1 2 3 4 5; do idle="$idle $(probe)"; sleep 0.2; done
        echo "idle window   $load  waits (ms):$idle"
        before=$(filled)
        players=$(made)
        open_file "$WORK/many.twp" && place && probe_case "open over" "$load" "$before" "$players"
        before=$(filled)
        players=$(made)
        open_file "$WORK/many.twp" && place && probe_case "reopen" "$load" "$before" "$players"
        stop_app
    fi

    for marks in bookmarks loops; do
        wanted "$marks" || continue
        before=$(filled)
        start_app "$WORK/$marks.twp"
        probe_case "$marks" "$load" "$before"
        rss=$(awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$APP/status" 2>/dev/null)
        refusal_shown && echo "  refused (its box shows), resident ${rss:--} MiB"
        stop_app
    done

    if wanted silence; then
        before=$(filled)
        start_app "$WORK/silence.twp"
        probe_case "silence" "$load" "$before"
        stop_app
    fi

    stop_load
done
