#!/usr/bin/env python3
"""Where the tool's start-up time goes, from one start under strace.

    startup_breakdown.py TRACE MAP_US EPOCH_US

TRACE is `strace -ttt -e trace=execve,openat,connect,clock_nanosleep` of the
tool's main (GUI) thread; MAP_US and EPOCH_US are what bench_window_probe --epoch printed:
microseconds from the fork to the window's map event, and the wall-clock time
of the fork. The system calls that mark each stage are the platform plugin
loaded, the X connection, fontconfig's set-up, the window's font file,
params.cfg, the port and the 200 ms pause.
"""
import re
import sys


def main():
    trace, map_us, epoch_us = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    marks = {}
    gui_pid = None

    def mark(name, t):
        marks.setdefault(name, t)

    for line in open(trace, encoding="utf-8", errors="replace"):
        # "PID TIME CALL" with -f, "TIME CALL" without.
        m = re.match(r"(?:(\d+)\s+)?(\d+\.\d+) (.*)", line)
        if not m:
            continue
        pid, t, call = m.group(1) or "main", float(m.group(2)) * 1e6, m.group(3)
        if call.startswith("execve("):
            mark("start", t)
        if "platforms/libqxcb.so" in call:
            mark("plugin", t)
        if call.startswith("connect(") and "X11-unix" in call:
            mark("x", t)
        if "fonts.conf" in call:
            mark("fontconfig", t)
        if re.search(r'\.(ttf|otf|pfb)"', call):
            mark("font", t)
        if '"params.cfg"' in call:
            mark("config", t)
        if re.search(r'"COM\d+"', call) and "port" not in marks:
            mark("port", t)
            gui_pid = pid
        # The pause: the GUI thread's first sleep after the port open (the
        # link thread sleeps 10 ms at a time all along).
        if "port" in marks and pid == gui_pid and "clock_nanosleep(" in call:
            mark("pause", t)
            if "unfinished" not in call:
                mark("pause_end", t)
        if "pause" in marks and pid == gui_pid and "clock_nanosleep resumed" in call:
            mark("pause_end", t)
    marks["mapped"] = epoch_us + map_us

    stages = [
        ("start", "plugin", "program and libraries loaded, application object begun"),
        ("plugin", "x", "platform plugin loaded, X server connected"),
        ("x", "fontconfig", "application object finished (theme, session bus)"),
        ("fontconfig", "font", "fontconfig set up, the window's font found"),
        ("font", "config", "controls built, look applied"),
        ("config", "port", "params.cfg read, fields and log filled, link thread started"),
        ("port", "pause", "port set up, first rendering prepared (within the pause)"),
        ("pause", "pause_end", "the rest of the 200 ms pause, asleep"),
        ("pause_end", "mapped", "window shown (its map event)"),
    ]
    print("breakdown of one traced start of the tool (ms)")
    for a, b, what in stages:
        if a in marks and b in marks:
            print(f"  {(marks[b] - marks[a]) / 1000:7.1f}  {what}")
        else:
            print(f"      n/a  {what}")
    if "start" in marks:
        print(f"  {(marks['mapped'] - marks['start']) / 1000:7.1f}  in all, from the program's start")


if __name__ == "__main__":
    main()
