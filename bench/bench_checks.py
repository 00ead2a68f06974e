#!/usr/bin/env python3
"""Checks of the benchmarks themselves (they are never run for their figures
here).

help      every benchmark program (BIN_DIR/bench_*) and script (bench/*.sh,
          bench/picture_*) answers --help with its usage, at once, without a
          display and without making anything in its temporary folder.
children  a benchmark that starts an X server, a window manager and a sound
          server ends them when it is told to stop (SIGTERM, as a timeout
          does) and when it is killed outright.
marks     bench_sound_marks, which reads the sound scripts' recordings, gives
          the right figures for recordings made here with known faults put
          in: silence inserted, content cut out, a jump with and without
          silence and where in the clip the new place's first sound is.
"""

import argparse
import array
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


def bench_programs(bin_dir):
    return sorted(os.path.join(bin_dir, name) for name in os.listdir(bin_dir) if name.startswith("bench_"))


def bench_scripts(source_dir):
    folder = os.path.join(source_dir, "bench")
    names = [n for n in os.listdir(folder) if n.endswith(".sh") or n.startswith("picture_")]
    # Sourced by the others, not run.
    return sorted(os.path.join(folder, n) for n in names if n != "window_session.sh")


def quiet_environment(tmp):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env["TMPDIR"] = tmp
    env["HOME"] = os.path.join(tmp, "home-not-made")
    return env


def reported(failures):
    """Prints the failures; the exit status they make."""
    for f in failures:
        print(f"FAIL {f}")
    return 1 if failures else 0


def check_help(bin_dir, source_dir):
    commands = [[p] for p in bench_programs(bin_dir)] + [["sh", s] for s in bench_scripts(source_dir)]
    if not commands:
        print("no benchmarks found")
        return 1
    failures = []
    for command in commands:
        name = os.path.basename(command[-1])
        with tempfile.TemporaryDirectory() as tmp:
            work = os.path.join(tmp, "tmp")
            os.mkdir(work)
            try:
                done = subprocess.run(command + ["--help"], env=quiet_environment(work), capture_output=True,
                                      text=True, timeout=30, stdin=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                failures.append(f"{name}: --help did not answer within 30 s")
                continue
            made = os.listdir(work)
            if done.returncode != 0:
                failures.append(f"{name}: --help ended with {done.returncode}: {done.stderr.strip()[:300]}")
            elif "usage" not in done.stdout.lower():
                failures.append(f"{name}: --help printed no usage: {done.stdout.strip()[:300]!r}")
            elif made or os.path.exists(os.path.join(work, "home-not-made")):
                failures.append(f"{name}: --help made {made}")
            else:
                print(f"ok   {name}")
    return reported(failures)


def process_table():
    """pid -> (ppid, state, command) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        close = stat.rfind(")")
        fields = stat[close + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0], os.path.basename(command))
    return table


def descendants(pid):
    table = process_table()
    found, frontier = {}, [pid]
    while frontier:
        parent = frontier.pop()
        for child, (ppid, state, command) in table.items():
            if ppid == parent and child not in found:
                found[child] = command
                frontier.append(child)
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:].split()[0] != "Z"


def check_children(bin_dir, source_dir, how):
    needed = ["Xvfb", "openbox", "pulseaudio", "ffmpeg"]
    missing = [p for p in needed if not shutil.which(p)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return SKIPPED
    kind, sig = how.split(":")
    if kind == "program":
        command = [os.path.join(bin_dir, "bench_playback_output")]
    else:
        command = ["sh", os.path.join(source_dir, "bench", "loop_and_end.sh"), os.path.dirname(bin_dir)]
    wanted = {"Xvfb", "openbox", "pulseaudio"}
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        env["TMPDIR"] = tmp
        env.pop("DISPLAY", None)
        bench = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.DEVNULL)
        try:
            started = {}
            deadline = time.monotonic() + 240
            while time.monotonic() < deadline and bench.poll() is None:
                started = descendants(bench.pid)
                if wanted <= set(started.values()):
                    break
                time.sleep(0.2)
            if not wanted <= set(started.values()):
                print(f"FAIL the bench did not start {sorted(wanted)}: {sorted(set(started.values()))}")
                return 1
            time.sleep(1)
            started = {p: c for p, c in descendants(bench.pid).items()}
            os.kill(bench.pid, getattr(signal, sig))
            bench.wait(timeout=60)
            deadline = time.monotonic() + 20
            left = started
            while time.monotonic() < deadline:
                left = {p: c for p, c in started.items() if alive(p)}
                if not left:
                    break
                time.sleep(0.2)
            if left:
                print(f"FAIL {sig} to the bench left running: {sorted(left.items())}")
                for p in left:
                    try:
                        os.kill(p, signal.SIGKILL)
                    except OSError:
                        pass
                return 1
            print(f"ok   {sig}: the bench ended {sorted(set(started.values()))}")
            return 0
        finally:
            if bench.poll() is None:
                bench.kill()
                bench.wait()


RATE = 48000


def clicked_tone(seconds, period=0.5):
    """The sound scripts' clip: a 440 Hz tone with a 1 ms 8 kHz click every
    period, the first at a quarter period; a list of float samples."""
    out = []
    for i in range(int(seconds * RATE)):
        t = i / RATE
        click = 0.4 * math.sin(2 * math.pi * 8000 * t) if (t - period / 2) % period < 0.001 else 0.0
        out.append(0.4 * math.sin(2 * math.pi * 440 * t) + click)
    return out


def sweep(places):
    """The jump script's sweep (1000 Hz rising 100 Hz a second) at the clip
    places given, one a sample; None is a zero."""
    return [0.0 if p is None else 0.5 * math.sin(2 * math.pi * (1000 * p + 50 * p * p)) for p in places]


def stretch(start, seconds):
    return [start + i / RATE for i in range(int(seconds * RATE))]


def write_raw(path, samples):
    data = array.array("h", (max(-32768, min(32767, int(round(v * 32767)))) for v in samples))
    with open(path, "wb") as f:
        f.write(data.tobytes())


def gap_cases():
    tone = clicked_tone(12)
    ms = RATE // 1000
    at = 5 * RATE + 123
    # (name, samples, wanted gaps, wanted clicks off by more than 2 ms, displaced and back)
    late = list(tone)
    click = int(7.25 * RATE)
    late[click:click + 3 * ms] = tone[click - 3 * ms:click]
    late[click + 3 * ms:click + 3 * ms + ms] = tone[click:click + ms]
    return [
        ("a clean recording", tone, 0, 0, 0),
        ("20 ms of zeros put in", tone[:at] + [0.0] * 20 * ms + tone[at:], 1, 0, 0),
        ("4 ms of zeros put in, under the gap length", tone[:at] + [0.0] * 4 * ms + tone[at:], 0, 0, 0),
        ("30 ms of content cut out", tone[:at] + tone[at + 30 * ms:], 0, 1, 0),
        ("30 ms of content played twice", tone[:at] + tone[at - 30 * ms:], 0, 1, 0),
        ("300 ms with a click in it cut out", tone[:at] + tone[at + 3 * RATE // 10:], 0, 1, 0),
        ("one click 3 ms late, the next on time", late, 0, 0, 1),
    ]


def jump_cases():
    # (name, samples, times to look after, wanted silences in ms or None,
    # wanted first sounds of the new places in clip seconds)
    return [
        ("a seamless cut", sweep(stretch(0, 3) + stretch(20, 3)), [2.5], [0], [20]),
        ("a cut with 100 ms of zeros", sweep(stretch(0, 3) + [None] * (RATE // 10) + stretch(8, 3)), [2.5], [100],
         [8]),
        ("no jump", sweep(stretch(0, 6)), [2.5], [None], [None]),
        ("two cuts, 40 ms and none", sweep(stretch(0, 3) + [None] * (RATE // 25) + stretch(30, 3) + stretch(10, 3)),
         [2.5, 5.6], [40, 0], [30, 10]),
        ("a seamless cut between two milliseconds", sweep(stretch(0, 3.0027) + stretch(45, 3)), [2.5], [0], [45]),
        ("a cut to 150 ms past a place, then 23 ms past one",
         sweep(stretch(2, 3) + [None] * (RATE // 20) + stretch(45.15, 3) + stretch(4.023, 3)), [2.5, 5.6], [50, 0],
         [45.15, 4.023]),
    ]


def check_marks(bin_dir):
    program = os.path.join(bin_dir, "bench_sound_marks")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "recording.raw")
        for name, samples, gaps, off, displaced in gap_cases():
            write_raw(path, samples)
            out = subprocess.run([program, "gaps", path, str(RATE), "0.5"], capture_output=True, text=True,
                                 timeout=60).stdout
            found = re.search(r"(\d+) gaps .*?(\d+) off the grid .*?(\d+) displaced", out)
            got = tuple(int(g) for g in found.groups()) if found else None
            if got != (gaps, off, displaced):
                failures.append(f"gaps, {name}: wanted {gaps} gaps, {off} off, {displaced} displaced; got {out!r}")
            else:
                print(f"ok   gaps, {name}")
        def close(wanted, got, within):
            return len(got) == len(wanted) and all(
                (w is None) == (g is None) and (w is None or abs(g - w) <= within) for w, g in zip(wanted, got))

        for name, samples, times, wanted, places in jump_cases():
            write_raw(path, samples)
            out = subprocess.run([program, "jumps", path, str(RATE), "1000", "100", "1"] + [str(t) for t in times],
                                 capture_output=True, text=True, timeout=60).stdout.splitlines()
            got = [float(m.group(1)) if m else None
                   for m in (re.search(r"([\d.]+) ms silence", line) for line in out)]
            starts = [float(m.group(1)) if m else None
                      for m in (re.search(r"first sound at (-?[\d.]+) s", line) for line in out)]
            # The silence to 1.5 ms; the new place to 2 ms (a seamless cut
            # is found once a 5 ms window holds the new place alone).
            if not close(wanted, got, 1.5) or not close(places, starts, 0.002):
                failures.append(f"jumps, {name}: wanted {wanted} ms, new places at {places} s; got {out!r}")
            else:
                print(f"ok   jumps, {name}")
    return reported(failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=["help", "children", "marks"])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--how", default="program:SIGTERM",
                        help="children: program|script, then :SIGTERM or :SIGKILL")
    args = parser.parse_args()
    if args.check == "help":
        return check_help(args.bin_dir, args.source_dir)
    if args.check == "marks":
        return check_marks(args.bin_dir)
    return check_children(args.bin_dir, args.source_dir, args.how)


if __name__ == "__main__":
    sys.exit(main())
