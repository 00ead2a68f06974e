#!/usr/bin/env python3
"""Checks of the benchmarks themselves (they are never run for their figures
here).

help      every benchmark program (BIN_DIR/bench_*) and script (bench/*.sh,
          bench/picture_*) answers --help with its usage, at once, without a
          display and without making anything in its temporary folder.
children  a benchmark that starts an X server, a window manager and a sound
          server ends them when it is told to stop (SIGTERM, as a timeout
          does) and when it is killed outright.
"""

import argparse
import os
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
    for f in failures:
        print(f"FAIL {f}")
    return 1 if failures else 0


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("check", choices=["help", "children"])
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--how", default="program:SIGTERM",
                        help="children: program|script, then :SIGTERM or :SIGKILL")
    args = parser.parse_args()
    if args.check == "help":
        return check_help(args.bin_dir, args.source_dir)
    return check_children(args.bin_dir, args.source_dir, args.how)


if __name__ == "__main__":
    sys.exit(main())
