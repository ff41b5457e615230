#!/usr/bin/env python3
"""A private X session: Xvfb on a free display number, openbox as the window manager
(maximize, minimize and fullscreen need one), and temporary XDG folders so nothing
touches the user's own. The end-to-end tests, the benchmarks and scripts/run (when there
is no display) all start their X session here.

As a program: xsession.py [--screen WxHxD] [--dbus] [--env K=V ...] -- command args...
runs the command inside a session and exits with its status.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def stop(proc, grace=10):
    """Ends `proc` if it still runs: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class XSession:
    def __init__(self, screen="1920x1080x24", dbus=False):
        self.screen = screen
        self.want_dbus = dbus
        self.procs = []
        self.tmp = None
        self.env = None
        self.display = None

    def __enter__(self):
        self.tmp = tempfile.mkdtemp(prefix="mv-xsession-")
        read_fd, write_fd = os.pipe()
        # -displayfd lets the server pick a free display number and tell us.
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

        env = dict(os.environ)
        env["DISPLAY"] = self.display
        for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.tmp, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            env[key] = path
        env.pop("WAYLAND_DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"
        if self.want_dbus:
            out = subprocess.check_output(["dbus-daemon", "--session", "--fork", "--print-address=1",
                                           "--print-pid=1"], env=env, text=True).split()
            env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
            self.dbus_pid = int(out[1])
        else:
            # No bus at all: nothing may reach the desktop session of whoever runs the tests.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.tmp, "no-bus")
        self.env = env

        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        deadline = time.time() + 10
        while time.time() < deadline:
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True)
            if "window id" in r.stdout:
                break
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            stop(p, grace=5)
        if getattr(self, "dbus_pid", None):
            try:
                os.kill(self.dbus_pid, 15)
            except OSError:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--screen", default="1920x1080x24")
    ap.add_argument("--dbus", action="store_true")
    ap.add_argument("--env", action="append", default=[])
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.command[1:] if a.command and a.command[0] == "--" else a.command
    with XSession(a.screen, a.dbus) as xs:
        env = dict(xs.env)
        for kv in a.env:
            k, _, v = kv.partition("=")
            env[k] = v
        return subprocess.call(cmd, env=env)


if __name__ == "__main__":
    sys.exit(main())
