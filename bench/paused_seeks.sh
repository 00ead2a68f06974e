#!/bin/sh
# Seeks while paused in the real window, as a user does, and says whether
# each shows the new place's picture and keeps it.
#
# A 30 s clip (a test pattern that shows its time, and a tone) becomes a
# project at 100 % with bookmarks at 5, 12, 19.2 and 24 s. With playback
# paused:
#  1. the handle of the position slider under the picture dragged to ten
#     places far apart (a press in its groove moves it one page, 0.4 s):
#     each must show a picture within 0.6 s of the place let go at (the
#     handle's own width in the groove's length), a picture on screen other
#     than the one before, and still the same picture 2 s later;
#  2. H, then the next-bookmark button four times and the previous one
#     twice: each must show the bookmark's own picture, likewise.
# Clicks go to the places the window's layout at 1024x800 (the size it is
# given) puts the transport bar and the buttons.
#
# Usage: [KEEP=1] bench/paused_seeks.sh [BUILD_DIR]
# Prints one line per seek and "all seeks shown" or which were not.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=paused_seeks
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"

FRAME_US=40000
ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=640x360:rate=25:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=30" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/clip.mp4" || exit 1
"$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/lesson.twp" 100 0 352 453 100 0 1 0 \
    125 300 480 600 >/dev/null 2>"$WORK/make.log" \
    || { echo "could not make the project"; cat "$WORK/make.log"; exit 1; }
start_session
start_program "$WORK/lesson.twp"
xdotool windowsize --sync "$WIN" 1024 800
xdotool windowmove --sync "$WIN" 0 0
sleep 1

# The picture area of the screen (inside the video view, nothing else), as a
# checksum.
screen_picture() {
    ffmpeg -loglevel error -f x11grab -video_size 600x360 -i "$DISPLAY+340,160" -frames:v 1 -f md5 - 2>/dev/null
}

# Waits up to 3 s for a picture within $2 us of $1 us; then checks that it
# is on screen (other than $3, the screen before) and still there 2 s on.
# Sets $picture and $screen.
shows() {
    n=0
    while [ "$n" -lt 30 ]; do
        picture=$(last_picture)
        d=$((${picture:-0} - $1)); [ "$d" -lt 0 ] && d=$((-d))
        [ "$d" -le "$2" ] && break
        sleep 0.1; n=$((n + 1))
    done
    screen=""
    [ "$d" -le "$2" ] || return 1
    sleep 0.3
    screen=$(screen_picture)
    [ "$screen" != "$3" ] || return 1
    sleep 2
    [ "$(last_picture)" = "$picture" ] && [ "$(screen_picture)" = "$screen" ]
}

before=$(screen_picture)
# 1. The position slider's groove runs from x 303 to 1013 of the window, at
# y 553; its handle starts at 0.
at=0
for per_mille in 500 100 800 300 950 200 650 50 400 750; do
    from=$((303 + at * 710 / 1000))
    x=$((303 + per_mille * 710 / 1000))
    target=$((per_mille * 30000))
    xdotool mousemove --window "$WIN" "$from" 553 mousedown 1 sleep 0.1 \
        mousemove --window "$WIN" $(((from + x) / 2)) 553 sleep 0.1 \
        mousemove --window "$WIN" "$x" 553 sleep 0.1 mouseup 1
    shows "$target" 600000 "$before"; ok=$?
    check "handle let go at $((per_mille / 10)).$((per_mille % 10)) % of the slider" "$ok" \
        "place ~$target us, picture $picture us"
    [ "$ok" = 0 ] || shot "drag_$per_mille"
    before=$screen
    at=$per_mille
    xdotool mousemove --window "$WIN" 700 700
done

# 2. Bookmarks: the buttons beside the loop controls' bookmark sign.
xdotool key h
sleep 1
before=$(screen_picture)
for step in next:125 next:300 next:480 next:600 previous:480 previous:300; do
    button=${step%%:*}
    frame=${step##*:}
    if [ "$button" = next ]; then x=163; else x=116; fi
    xdotool mousemove --window "$WIN" "$x" 503 click 1
    shows $((frame * FRAME_US)) 0 "$before"; ok=$?
    check "$button bookmark, at frame $frame" "$ok" "picture $picture us"
    [ "$ok" = 0 ] || shot "${button}_$frame"
    before=$screen
done

if [ "$fail" = 0 ]; then echo "all seeks shown"; else echo "some seeks not shown (KEEP=1 keeps the trace and a screenshot of each)"; fi
exit "$fail"
