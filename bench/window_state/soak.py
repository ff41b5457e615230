#!/usr/bin/env python3
"""Crash-safety soak of the window-state file.

Starts the real shell (a variant whose local page saves the window state without pause,
several saves in flight) again and again under its own Xvfb + openbox and kills it with
SIGKILL at a random moment each time. After every kill the file must be readable by the
shell's strict reader: either the old content or the new one, never a mix.

    soak.py <build dir> [--kills N] [--minutes M] [--seed S] [--max-delay SECONDS]

Stops after N kills (default 1000) or M minutes (default 60), whichever comes first, and
prints how many kills it reached, how many of them struck while saves were running, and
how many temporary files the kills left behind. Exits 1 when any read failed.
"""
import argparse
import os
import random
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from window_state_file import strict_placements  # noqa: E402
from xsession import XSession  # noqa: E402

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--max-delay", type=float, default=2.0, help="longest run before the kill, in seconds")
    args = ap.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "bench", "window_state", "marrowvale-soak")
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed", seed, flush=True)

    kills = while_saving = failures = 0
    deadline = time.monotonic() + args.minutes * 60
    with XSession() as session:
        env = dict(session.env)
        folder = os.path.join(env["XDG_CONFIG_HOME"], "com.marrowvalegame.desktop.soak")
        path = os.path.join(folder, ".window-state.json")
        last = None
        while kills < args.kills and time.monotonic() < deadline:
            shell = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, args.max_delay))
            shell.send_signal(signal.SIGKILL)
            shell.wait()
            kills += 1
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                continue  # killed before the first save
            stamp = os.stat(path).st_mtime_ns
            if stamp != last:
                while_saving += 1
                last = stamp
            try:
                strict_placements(data.decode("utf-8"))
            except (ValueError, KeyError, UnicodeDecodeError) as e:
                failures += 1
                print("kill %d: unreadable file (%s): %r" % (kills, e, data[:200]), flush=True)
            if kills % 100 == 0:
                print("%d kills, %d while saving, %d unreadable" % (kills, while_saving, failures), flush=True)
        leftovers = [n for n in os.listdir(folder) if n != ".window-state.json"] if os.path.isdir(folder) else []
    print("kills %d, while saving %d, unreadable %d, temporary files left %d" %
          (kills, while_saving, failures, len(leftovers)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
