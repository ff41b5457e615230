#!/usr/bin/env python3
"""The shell's NSIS installer under Wine, in the test run's prefix ($WINEPREFIX):

- "/S" installs silently into the user's Programs folder: the packaged executable, marked
  NSS, and an uninstaller;
- "/S /UPDATE /R /ARGS ..." and "/P /UPDATE /R /ARGS ..." (quiet and passive, as the
  updater starts it; a test installer of the same script carrying an argument recorder)
  update that installation in place and start the installed program with exactly the
  arguments after "/ARGS".

installer_test.py <wine> <installer> <packaged exe> <package-kind tool> <recorder installer>
                  [/S|/P ...]

The update runs once for each switch given ("/S" when none is). Passive shows the
installer's progress window, so a passive run needs a display and a prefix made there.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

ARGS = ["--flag", "C:\\Program Files\\x\\", "/slash", "a b", 'q"x', "", "tab\there", "last"]


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        fail("%s exited with %d:\n%s" % (cmd, r.returncode, r.stdout))
    return r.stdout


def update_and_record(wine, recorder_installer, switches):
    """Runs the recorder installer as an update; returns the started program's argv."""
    with tempfile.TemporaryDirectory() as tmp:
        record = os.path.join(tmp, "args.txt")
        env = dict(os.environ, MV_RECORD_ARGS="Z:" + record.replace("/", "\\"))
        run([wine, recorder_installer] + switches + ["/UPDATE", "/R", "/ARGS"] + ARGS, env=env)
        # The installer starts the program and ends without waiting for it.
        for _ in range(600):
            if os.path.exists(record):
                break
            time.sleep(0.1)
        else:
            fail("%s: the updated program was not started" % switches)
        with open(record, encoding="utf-8", newline="") as f:
            text = f.read()
    # One "[arg]" line per argument, the program first.
    if not text.startswith("[") or not text.endswith("]\n"):
        fail("%s: unreadable record: %r" % (switches, text))
    return text[1:-2].split("]\n[")


def main():
    wine, installer, packaged, package_kind, recorder_installer = sys.argv[1:6]
    modes = sys.argv[6:] or ["/S"]
    prefix = os.environ["WINEPREFIX"]

    run([wine, installer, "/S"])
    found = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Local/Programs/Marrowvale Online"))
    if len(found) != 1:
        fail("no installation folder in the prefix: %s" % found)
    folder = found[0]
    exe = os.path.join(folder, "marrowvale.exe")
    with open(exe, "rb") as a, open(packaged, "rb") as b:
        if a.read() != b.read():
            fail("the installed executable differs from the packaged one")
    kind = run([package_kind, exe]).strip()
    if kind != "NSS":
        fail("the installed executable is marked %r, not NSS" % kind)
    if not os.path.isfile(os.path.join(folder, "uninstall.exe")):
        fail("no uninstaller")

    for switches in ([m] for m in modes):
        got = update_and_record(wine, recorder_installer, switches)
        want_exe = folder.split("drive_c", 1)[1].replace("/", "\\") + "\\marrowvale.exe"
        if not got[0].lower().endswith(want_exe.lower()):
            fail("%s: started %r, not the updated installation's %r" % (switches, got[0], want_exe))
        if got[1:] != ARGS:
            fail("%s: the started program got %r, expected %r" % (switches, got[1:], ARGS))
    print("installed into %s; updated with %s and relaunched with %d arguments intact"
          % (folder, " and ".join(modes), len(ARGS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
