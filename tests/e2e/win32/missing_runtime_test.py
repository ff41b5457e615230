"""The real Windows shell on a system without a web view runtime, under Wine in a private
X session: it shows the missing-runtime dialog (seen on screen and read back through the
dialog's own windows), the link in it goes to the system's https handler while the dialog
stays, and OK (or cancelling the dialog) ends start-up with the fatal line on standard
error.

    missing_runtime_test.py <wine> <marrowvale.exe> <dialog_probe.exe>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from xsession import XSession  # noqa: E402

WINE, SHELL, PROBE = (os.path.abspath(a) if os.sep in a else a for a in sys.argv[1:4])
del sys.argv[1:4]

DOWNLOAD = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
BODY = ("Could not find the WebView2 Runtime.\n"
        "\n"
        "Make sure it is installed or download it from <a href=\"" + DOWNLOAD + "\">" + DOWNLOAD + "</a>\n"
        "\n"
        "You may have it installed on another user account, but it is not available for this one.\n")
FATAL = ("Failed to setup app: error encountered during setup hook: "
         "Could not find the webview runtime, make sure it is installed")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def wait_until(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.25)
    raise AssertionError("gave up waiting for " + what)


class MissingRuntime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = XSession("1280x800x24").__enter__()
        cls.tmp = tempfile.mkdtemp(prefix="mv-missing-runtime-")
        cls.env = dict(cls.session.env)
        cls.env.update(WINEPREFIX=os.path.join(cls.tmp, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run([WINE, "wineboot", "-i"], env=cls.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=240)
        # The system's https handler is the probe, which records what it was given.
        cls.record = os.path.join(cls.tmp, "opened.txt")
        probe = os.path.join(cls.tmp, "probe.exe")
        shutil.copy(PROBE, probe)
        command = '"%s" record "%s" "%%1"' % (windows_path(probe), windows_path(cls.record))
        for key in (r"HKCU\Software\Classes\https\shell\open\command", r"HKCR\https\shell\open\command"):
            subprocess.run([WINE, "reg", "add", key, "/ve", "/d", command, "/f"], env=cls.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)
        cls.probe = probe

    @classmethod
    def tearDownClass(cls):
        wineserver = os.path.join(os.path.dirname(WINE), "wineserver")
        subprocess.run([wineserver if os.path.exists(wineserver) else "wineserver", "-k"], env=cls.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        cls.session.__exit__(None, None, None)

    def start_shell(self):
        err = open(os.path.join(self.tmp, "stderr.txt"), "w+")
        self.addCleanup(err.close)
        # Wine reports each DLL it loads: the runtime check must have asked the SDK's real
        # loader, beside the executable, and not failed for want of it.
        env = dict(self.env, WINEDEBUG="-all,+loaddll")
        shell = subprocess.Popen([WINE, SHELL], env=env, stdout=subprocess.DEVNULL, stderr=err,
                                 cwd=os.path.dirname(SHELL))
        self.addCleanup(lambda: shell.poll() is None and shell.kill())
        return shell, err

    def dialog(self, shell):
        """The dialog's windows as (kind, class, rectangle, text) once it is on screen."""
        def read():
            self.assertIsNone(shell.poll(), "the shell ended before its dialog was seen")
            r = subprocess.run([WINE, self.probe, "windows", "Error"], env=self.env, capture_output=True,
                               text=True, timeout=60)
            rows = []
            for line in r.stdout.splitlines():
                kind, cls, rect, text = line.split("\t", 3)
                rows.append((kind, cls, tuple(int(v) for v in rect.split()), unescape(text)))
            return rows if r.returncode == 0 and rows else None
        return wait_until(read, 90, "the missing-runtime dialog")

    def ends_with_fatal_line(self, shell, err):
        self.assertEqual(shell.wait(timeout=60), 1)
        err.seek(0)
        lines = err.read().splitlines()
        loaded = [l for l in lines if ":trace:loaddll:" in l]
        loader = windows_path(os.path.join(os.path.dirname(SHELL), "WebView2Loader.dll")).lower()
        self.assertTrue(any(loader in l.replace("\\\\", "\\").lower() and "native" in l for l in loaded),
                        "\n".join(loaded))
        own = [l for l in lines if ":trace:loaddll:" not in l and not l.startswith("wine: ")]
        self.assertEqual(own, [FATAL])

    def screenshot_of(self, rect):
        png = os.path.join(self.tmp, "screen.png")
        subprocess.run(["import", "-window", "root", png], env=self.env, check=True, timeout=60)
        left, top, right, bottom = rect
        r = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top),
                            "-format", "%[fx:standard_deviation]", "info:"],
                           env=self.env, capture_output=True, text=True, check=True, timeout=60)
        return float(r.stdout)

    def test_dialog_link_and_ok(self):
        shell, err = self.start_shell()
        rows = self.dialog(shell)
        windows = [r for r in rows if r[0] == "window"]
        self.assertEqual(len(windows), 1, rows)
        children = [r for r in rows if r[0] == "child"]
        # The body, line by line, with its link; one button, OK.
        self.assertEqual([r[3] for r in children if r[1] == "SysLink"], [BODY])
        buttons = [r for r in children if r[1] == "Button"]
        self.assertEqual([b[3] for b in buttons], ["OK"])
        # Drawn, not blank: the dialog on screen and the error icon in it.
        self.assertGreater(self.screenshot_of(windows[0][2]), 0.05)
        icons = [r for r in children if r[1] == "Static" and r[3] == ""]
        self.assertEqual(len(icons), 1, children)
        self.assertGreater(self.screenshot_of(icons[0][2]), 0.05)

        # The link, reached from the keyboard: opened by the system's https handler, and
        # the dialog stays.
        dialog_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Error$"], env=self.env,
                                   capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", dialog_id, "key", "Tab", "Return"],
                       env=self.env, check=True, timeout=60)
        def opened_text():
            if not os.path.exists(self.record):
                return None
            with open(self.record) as f:
                return f.read()
        opened = wait_until(opened_text, 60, "the https handler")
        self.assertEqual(opened.splitlines(), [DOWNLOAD])
        time.sleep(1)
        self.assertIsNone(shell.poll(), "the link closed the dialog")
        self.assertTrue(self.dialog(shell))

        # OK, clicked with the mouse, ends start-up.
        left, top, right, bottom = buttons[0][2]
        subprocess.run(["xdotool", "mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2),
                        "click", "1"], env=self.env, check=True, timeout=60)
        self.ends_with_fatal_line(shell, err)

    def test_cancelled_dialog_ends_start_up_too(self):
        # Cancelled as the window manager closes it: the dialog allows cancellation, which
        # on Windows is also Escape (Wine's task dialog does not map that key).
        shell, err = self.start_shell()
        self.dialog(shell)
        dialog_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Error$"], env=self.env,
                                   capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", dialog_id, "key", "alt+F4"],
                       env=self.env, check=True, timeout=60)
        self.ends_with_fatal_line(shell, err)


if __name__ == "__main__":
    unittest.main()
