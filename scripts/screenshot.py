#!/usr/bin/env python3
"""Starts a program in a private X session (xsession.py), waits for its window and, with
--ready-file, for the file that says its page is drawn, writes a screenshot of the whole
screen and stops everything again. scripts/run uses it when there is no display.

    screenshot.py [--screen WxHxD] [--window REGEX] [--ready-file PATH] <program> <png>

Exits with 0 once the screenshot is written, with 1 when the program ended before it.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import XSession, stop  # noqa: E402


def wait(check, seconds, program):
    """Waits until check() is true, at most `seconds`, and no longer than the program runs."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and program.poll() is None:
        if check():
            return True
        time.sleep(0.1)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--screen", default="1600x900x24")
    ap.add_argument("--window", default="^Marrowvale Online$", help="title of the window to wait for")
    ap.add_argument("--ready-file", help="wait for this file to appear (otherwise give the page 8 s)")
    ap.add_argument("program")
    ap.add_argument("png")
    a = ap.parse_args()

    with XSession(a.screen) as xs:
        print("screenshot: private X session on %s (Xvfb + openbox)" % xs.display, flush=True)
        log_path = os.path.join(xs.tmp, "program.log")
        with open(log_path, "w+") as log:
            program = subprocess.Popen([a.program], env=xs.env, stdout=log, stderr=subprocess.STDOUT)
            try:
                def window_shown():
                    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", a.window], env=xs.env,
                                       capture_output=True, text=True)
                    return bool(r.stdout.split())

                if not wait(window_shown, 30, program) and program.poll() is None:
                    print("screenshot: no window titled %s after 30 s" % a.window, file=sys.stderr)
                if a.ready_file:
                    if not wait(lambda: os.path.exists(a.ready_file), 30, program) and program.poll() is None:
                        print("screenshot: the page did not report that it is drawn after 30 s", file=sys.stderr)
                else:
                    wait(lambda: False, 8, program)
                wait(lambda: False, 1, program)
                if program.poll() is not None:
                    log.seek(0)
                    sys.stderr.write("screenshot: %s ended early (status %s):\n%s" %
                                     (a.program, program.returncode, log.read()))
                    return 1
                subprocess.run(["import", "-window", "root", a.png], env=xs.env, check=True)
                return 0
            finally:
                stop(program)


if __name__ == "__main__":
    sys.exit(main())
