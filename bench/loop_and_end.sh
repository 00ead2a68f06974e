#!/bin/sh
# Plays a loop and the end of a project in the real window, as a user does,
# and says whether the counter and the pictures move on.
#
# The window runs in its own X server (Xvfb) under openbox, with its own
# PulseAudio server playing into a null sink and its log on, so its playback
# trace (positions reported, pictures shown, states) says what the user
# sees. Keys are typed with xdotool; screenshots are taken with ffmpeg.
#
#  1. A 30 s clip (a test pattern that shows its time, and a tone) becomes a
#     project at 75 % and +2 (or TEMPO and PITCH) with a loop 14.08-18.12 s at 60 % and +4,
#     count 2, delay 1 s (bench_make_loop_project).
#  2. Space: plays from the start through the loop. Expected: three passes,
#     two delays, then the counter goes on past the loop's end.
#  3. Playback reaches the end. Expected: the counter returns to 0.
#  4. Space: plays again from the start; space, H (back to the start),
#     space: plays again. Expected each time: the counter and the pictures
#     move on.
#
# Usage: [TEMPO=75] [PITCH=2] [KEEP=1] bench/loop_and_end.sh [BUILD_DIR]
# TEMPO and PITCH are the project's; KEEP=1 keeps the trace and screenshots.
# Prints one line per check and "all moved on" or what did not.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=loop_end
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"

ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=640x360:rate=25:duration=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=30" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/clip.mp4" || exit 1
"$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/lesson.twp" "${TEMPO:-75}" "${PITCH:-2}" >/dev/null 2>"$WORK/make.log" \
    || { echo "could not make the project"; cat "$WORK/make.log"; exit 1; }

start_session
start_program "$WORK/lesson.twp"
shot opened

# 2. Through the loop.
xdotool key space
# A pass ends where its repeat is heard (the pause made in the sound) or,
# the last one, where the player leaves the loop (or, with no sound device,
# where each pass reaches the loop's end).
PASS_END='repeat heard at\|^target position reached'
wait_count 3 90 "$PASS_END"
passes=$(count "$PASS_END")
delays=$(count 'player state 2 -> 5')
shot loop
moves_on 2; moved=$?
check "loop: 3 passes, 2 delays, then on past its end" \
    "$([ "$passes" -eq 3 ] && [ "$delays" -eq 2 ] && [ "$moved" -eq 0 ] && echo 0 || echo 1)" \
    "passes $passes, delays $delays, counter at frame $(last_position)"

# 3. The end.
wait_count 1 60 '^end of the project reached'
sleep 1
shot end
check "end: counter back at 0" "$([ "$(last_position)" = 0 ] && echo 0 || echo 1)" \
    "counter at frame $(last_position)"

# 4. Play after the end; then back to the start and play.
xdotool key space
sleep 1
moves_on 2; moved=$?
shot play_after_end
check "play after the end moves on" "$moved" "counter at frame $(last_position), picture at $(last_picture) us"
xdotool key space
sleep 0.5
xdotool key h
sleep 0.5
xdotool key space
sleep 1
moves_on 2; moved=$?
shot seek_play
check "seek and play after the end move on" "$moved" "counter at frame $(last_position), picture at $(last_picture) us"

if [ "$fail" = 0 ]; then echo "all moved on"; else echo "some did not move on (KEEP=1 keeps trace and screenshots)"; fi
exit "$fail"
