#!/usr/bin/env python3
"""The command bridge under load, and channel streams, in the real shell and engine.

1. Load: calls from a page of the shell's own origin to plugin:bench|echo (every 50th is
   a plugin:bench|stream of the same size in 64 KiB messages, on the message route only:
   channel messages run in the top document), half on the scheme route
   from the page, half on the message route from a same-origin frame, 50 in flight in
   all (25 on each route). Payload sizes: 1 call in 16 sends 0 bytes, the others are
   log-uniform over [1 B, 1 MiB]; half bytes, half JSON strings. Meanwhile two remote
   frames (one per route) call granted-for-local commands as fast as they can.
   Goals: every call answered with its own payload; every remote call refused with
   "Command <name> not allowed by ACL"; the payload store empty at the end; the UI
   process's resident memory (VmRSS) after the run within 10% of before, where before is
   the end of a warm-up of 5,000 calls of the same mix (--warmup; PSS and the figure at
   the page's start are printed beside it).
2. Stream: 64 MiB sent to the page through a channel in 8 KiB messages and in 1 MiB
   messages, against a bare fetch of the same 64 MiB from the "ipc" scheme, alternated,
   in the same run. Goal: each channel at least 0.8x the bare fetch's throughput.

    load.py <build dir> [--calls N] [--warmup N] [--rounds N] [--only load|stream] [--verbose]

Runs the load shell (bench/gtk/load_shell.cpp, the shipped shell plus the bench plugin)
under its own Xvfb + openbox; its one server is on 127.0.0.1 and ends with the script.
Prints the figures and exits 1 when a goal is missed.
"""
import argparse
import json
import os
import queue
import subprocess
import sys
import threading
import time

from benchlib import HERE, Handler, LoopbackServer, XSession, fresh_env, stop

PORT = 47845
FRAME = os.path.join(HERE, "remote", "frame.html")
VERBOSE = False


def Server(plan, events, marked):
    """Hands the page its plan, serves the remote frame, collects the report."""

    class LoadHandler(Handler):
        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/plan":
                events.put(("plan", None))
                return self.answer(200, json.dumps(plan).encode(), "application/json")
            if path == "/mark":
                events.put(("mark", None))
                marked.wait(30)
                return self.answer(204, b"", "text/plain")
            if path == "/frame.html":
                return self.answer(200, open(FRAME, "rb").read(), "text/html")
            self.answer(404, b"", "text/plain")

        def do_POST(self):
            data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.answer(204, b"", "text/plain")
            if self.path == "/note":
                if VERBOSE:
                    print("  page: " + data.decode(errors="replace")[:300], flush=True)
                return
            events.put(("report", json.loads(data)))

    return LoopbackServer(PORT, LoadHandler)


def memory_kib(pid):
    """(VmRSS, Pss) of the process in KiB."""
    rss = pss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def run_shell(xs, build, plan, timeout, on_report=None):
    """Starts the load shell with `plan`; returns (report, memory when the page starts, memory
    before the measured run, memory after it, store entries)."""
    events = queue.Queue()
    marked = threading.Event()
    server = Server(plan, events, marked)
    env = fresh_env(xs, "load-" + plan["mode"])
    shell = subprocess.Popen([os.path.join(build, "bench", "gtk", "marrowvale-bench-load")], env=env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=None if VERBOSE else subprocess.DEVNULL, text=True)
    try:
        kind, _ = events.get(timeout=120)
        assert kind == "plan", kind
        cold = before = memory_kib(shell.pid)
        kind, report = events.get(timeout=timeout)
        if kind == "mark":  # the page waits until this is read
            before = memory_kib(shell.pid)
            marked.set()
            kind, report = events.get(timeout=timeout)
        assert kind == "report", kind
        time.sleep(3.0)  # late deliveries, then the store and memory settle
        after = memory_kib(shell.pid)
        shell.stdin.write("store\n")
        shell.stdin.flush()
        line = shell.stdout.readline().split()
        store = int(line[1]) if len(line) == 2 and line[0] == "store" else None
        return report, cold, before, after, store
    finally:
        stop(shell)
        server.close()


def load(xs, build, calls, warmup):
    plan = {"mode": "load", "calls": calls, "warmup": warmup, "inflight": 50,
            "frame": "http://127.0.0.1:%d/frame.html" % PORT}
    report, cold, before, after, store = run_shell(xs, build, plan, timeout=14400)
    missed = []
    print("load: %d calls, 50 in flight (25 per route), sizes 0 (1 in 16) or log-uniform over [1 B, 1 MiB]:" % calls)
    if "failed" in report:
        print("  page failed: %s" % report["failed"])
        return ["load page failed"]
    for r in ("scheme", "message"):
        c = report[r]
        print("  %-7s route  %6d ok  %d wrong  %d failed  %8.1f s  %7.1f MiB echoed  %6.0f calls/s%s" % (
            r, c["ok"], c["wrong"], c["error"], c["ms"] / 1000, c["bytes"] / 2**20, (c["ok"] + c["wrong"] + c["error"]) /
            (c["ms"] / 1000), ("  first failure: " + c["firstError"]) if c["firstError"] else ""))
        if c["wrong"] or c["error"]:
            missed.append("%s route: %d wrong, %d failed answers" % (r, c["wrong"], c["error"]))
    total = report["scheme"]["ok"] + report["message"]["ok"]
    if total != calls:
        missed.append("%d of %d calls answered right" % (total, calls))
    for f in report["refused"]:
        print("  remote frame (%s route): %d refused as expected, %d otherwise%s" % (
            f["route"], f["refused"], f["wrong"], ("  first: " + f["firstWrong"]) if f["firstWrong"] else ""))
        if f["wrong"] or not f["refused"]:
            missed.append("remote frame on the %s route not refused as expected" % f["route"])
    print("  payload store after the run: %s entries (goal 0)" % store)
    if store != 0:
        missed.append("payload store holds %s entries" % store)
    w = report["warm"]
    print("  warm-up: %d calls, %d answered right" % (warmup, w["scheme"]["ok"] + w["message"]["ok"]))
    if w["scheme"]["ok"] + w["message"]["ok"] != warmup:
        missed.append("warm-up calls answered wrong")
    ratio = after[0] / before[0]
    print("  UI process VmRSS  at start %8d KiB  after warm-up %8d KiB  after the run %8d KiB  ratio %.3f"
          " (goal <= 1.10)" % (cold[0], before[0], after[0], ratio))
    print("  UI process Pss    at start %8d KiB  after warm-up %8d KiB  after the run %8d KiB  ratio %.3f" % (
        cold[1], before[1], after[1], after[1] / before[1]))
    if ratio > 1.10:
        missed.append("UI process memory grew by %.1f%%" % ((ratio - 1) * 100))
    return missed


def stream(xs, build, rounds):
    size = 64 * 2**20
    report, _, _, _, store = run_shell(xs, build, {"mode": "stream", "size": size, "rounds": rounds}, timeout=3600)
    print("channel stream: 64 MiB to the page, %d rounds alternated, total time per kind:" % rounds)
    if "failed" in report:
        print("  page failed: %s" % report["failed"])
        return ["stream page failed"]
    missed = []
    ms = report["ms"]
    bare = size * rounds / (ms["bare"] / 1000) / 2**20
    print("  bare fetch from the ipc scheme   %8.1f ms  %7.1f MiB/s" % (ms["bare"] / rounds, bare))
    for kind in ("8KiB", "1MiB"):
        mibs = size * rounds / (ms[kind] / 1000) / 2**20
        print("  channel, %-4s messages          %8.1f ms  %7.1f MiB/s  ratio %.3f (goal >= 0.8)" % (
            kind, ms[kind] / rounds, mibs, mibs / bare))
        if mibs / bare < 0.8:
            missed.append("channel in %s messages at %.2fx the bare fetch" % (kind, mibs / bare))
    if report["wrong"]:
        missed.append("wrong stream content: %s" % report["wrong"])
    print("  payload store after the run: %s entries" % store)
    if store != 0:
        missed.append("payload store holds %s entries after the streams" % store)
    return missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--calls", type=int, default=100000)
    ap.add_argument("--warmup", type=int, default=5000, help="calls before the measured run (load)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", choices=("load", "stream"))
    ap.add_argument("--verbose", action="store_true", help="the page's progress and the shell's error output")
    a = ap.parse_args()
    global VERBOSE
    VERBOSE = a.verbose
    build = os.path.abspath(a.build)
    missed = []
    with XSession() as xs:
        if a.only in (None, "load"):
            missed += load(xs, build, a.calls, a.warmup)
        if a.only in (None, "stream"):
            missed += stream(xs, build, a.rounds)
    for m in missed:
        print("MISSED: " + m)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
