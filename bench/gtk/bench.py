#!/usr/bin/env python3
"""Benchmarks of the desktop shell, printed as ratios measured in the same run.

1. Bridge round trip: 3,000 sequential calls of a trivial granted command from a page
   of the shell's own origin, alternated one by one with as many bare POSTs without
   headers to the same "ipc" URL, which the shell refuses at once. Goal: at most 1.15x.
   The mean invoke is split at the transport's request: page script before it, the
   request until its answer, reading the answer until the promise settles.
2. Start-up: from process start to the game page's load event, and the UI process's
   peak resident memory, against a minimal WebKitGTK program loading the same page.
   Goal: at most 1.10x each.

    bench.py <build dir> [--runs N] [--only round-trip|start-up]

Runs under its own Xvfb + openbox; every server is on loopback and ends with the script.
"""
import argparse
import json
import os
import queue
import statistics
import subprocess
import sys
import time

from benchlib import ROOT, Handler, LoopbackServer, XSession, fresh_env, stop

GAME_DIR = os.path.join(ROOT, "tools", "devserver", "game")
REPORT_PORT, GAME_PORT = 47821, 47822


def Server(port, events):
    """Serves the demo game (with a load beacon) and collects POSTed reports."""

    class GameHandler(Handler):
        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/__loaded":
                events.put(("loaded", time.monotonic()))
                return self.answer(204, b"", "text/plain")
            name = "index.html" if path in ("/", "/play") else path.lstrip("/")
            file = os.path.normpath(os.path.join(GAME_DIR, name))
            if not file.startswith(GAME_DIR + os.sep) or not os.path.isfile(file):
                return self.answer(404, b"", "text/plain")
            body = open(file, "rb").read()
            if file.endswith(".html"):
                body = body.replace(b"{{SIGN_IN_HOST}}", b"localhost").replace(
                    b"</body>", b"<script>addEventListener('load', () => fetch('/__loaded'))</script></body>")
            kind = {"html": "text/html", "js": "text/javascript", "css": "text/css"}.get(file.rsplit(".", 1)[-1])
            self.answer(200, body, kind or "application/octet-stream")

        def do_POST(self):
            data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.answer(204, b"", "text/plain")
            events.put(("report", json.loads(data)))

    return LoopbackServer(port, GameHandler)


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def round_trip(xs, build):
    events = queue.Queue()
    server = Server(REPORT_PORT, events)
    shell = subprocess.Popen([os.path.join(build, "bench", "gtk", "marrowvale-bench-local")], env=fresh_env(xs, "run0"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        kind, report = events.get(timeout=600)
    finally:
        stop(shell)
        server.close()
    return report


def start_up(xs, build, runs):
    events = queue.Queue()
    server = Server(GAME_PORT, events)
    url = "http://127.0.0.1:%d/play" % GAME_PORT
    programs = {
        "shell": [os.path.join(build, "bench", "gtk", "marrowvale-bench-remote")],
        "minimal": [os.path.join(build, "bench", "gtk", "mv-bench-minimal-webkit"), url],
    }
    results = {k: {"ms": [], "kib": []} for k in programs}
    n = 1
    try:
        for _ in range(runs):
            for name, argv in programs.items():  # alternated, so both see the same machine
                env = fresh_env(xs, "run%d" % n)
                n += 1
                while not events.empty():
                    events.get()
                t0 = time.monotonic()
                proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    kind, t1 = events.get(timeout=60)
                    time.sleep(2.0)  # let the page settle before reading the peak
                    results[name]["ms"].append((t1 - t0) * 1000)
                    results[name]["kib"].append(peak_rss_kib(proc.pid))
                finally:
                    stop(proc)
    finally:
        server.close()
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--only", choices=("round-trip", "start-up"))
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    with XSession() as xs:
        rt = round_trip(xs, build) if a.only in (None, "round-trip") else None
        su = start_up(xs, build, a.runs) if a.only in (None, "start-up") else None

    missed = []
    if rt:
        ratio = rt["bridgeMs"] / rt["bareMs"]
        print("bridge round trip, %d sequential calls each, alternated:" % rt["n"])
        print("  bare POST to the scheme   %8.1f ms  (%.3f ms per call, median %.3f)" % (
            rt["bareMs"], rt["bareMs"] / rt["n"], rt["bareMedian"]))
        print("  bridge invoke             %8.1f ms  (%.3f ms per call, median %.3f)" % (
            rt["bridgeMs"], rt["bridgeMs"] / rt["n"], rt["bridgeMedian"]))
        print("  ratio                     %8.3f   (goal <= 1.15)" % ratio)
        print("  mean invoke: script before the request %.3f ms, request to answer %.3f ms (bare request: %.3f ms),"
              " answer to settled promise %.3f ms" % (rt["before"], rt["request"], rt["bareRequest"], rt["after"]))
        print("  the same POST by hand:   with the transport's headers and body, no key (refused at once)"
              " %.3f ms; with the key (the shell's full work) %.3f ms per call" % (rt["headedMs"] / rt["n"],
                                                                               rt["keyedMs"] / rt["n"]))
        if ratio > 1.15:
            missed.append("round trip at %.3fx" % ratio)
    if not su:
        for m in missed:
            print("MISSED: " + m)
        sys.exit(1 if missed else 0)
    med = {k: {m: statistics.median(v[m]) for m in v} for k, v in su.items()}
    print("start-up to the game page's load event, median of %d runs each:" % a.runs)
    print("  minimal WebKitGTK program %8.1f ms   peak RSS %8d KiB" % (med["minimal"]["ms"], med["minimal"]["kib"]))
    print("  shell                     %8.1f ms   peak RSS %8d KiB" % (med["shell"]["ms"], med["shell"]["kib"]))
    ms_ratio, kib_ratio = med["shell"]["ms"] / med["minimal"]["ms"], med["shell"]["kib"] / med["minimal"]["kib"]
    print("  ratio                     %8.3f      peak RSS ratio %.3f   (goal <= 1.10 each)" % (ms_ratio, kib_ratio))
    if ms_ratio > 1.10:
        missed.append("start-up at %.3fx" % ms_ratio)
    if kib_ratio > 1.10:
        missed.append("peak RSS at %.3fx" % kib_ratio)
    for m in missed:
        print("MISSED: " + m)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
