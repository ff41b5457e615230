#!/usr/bin/env python3
"""End-to-end tests of the real shell under Xvfb + openbox.

Each test builds a private X session, starts loopback HTTP servers for its pages, runs a
`marrowvale` variant built from a test configuration, and reads what the pages report.
The remote variant's window loads http://127.0.0.1:47811/play; pages on port 47812 play
the part of another origin. System opens are observed through a test default handler
registered in the session's temporary XDG data home.

    shell_e2e.py --remote <marrowvale-gtk-remote> --local <marrowvale-gtk-local>
                 --https <marrowvale-gtk-https> [unittest args]

The https variant's window loads https://127.0.0.1:47811/play.
"""
import argparse
import http.server
import json
import os
import queue
import re
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
from window_state_file import strict_placements  # noqa: E402
from xsession import XSession  # noqa: E402

PAGES = os.path.join(HERE, "pages")
GAME_PORT, OTHER_PORT = 47811, 47812
BINARIES = {}
# A shared object that is not a web-process extension.
LIBZ = "/usr/lib/x86_64-linux-gnu/libz.so.1"

# Every command the shipped table grants; from a remote page each must be refused.
DENIED = "Command {} not allowed by ACL"


def page(name):
    with open(os.path.join(PAGES, name), "rb") as f:
        return f.read()


class Server:
    """A loopback HTTP server that serves fixed pages and collects POSTed reports."""

    def __init__(self, port, pages, reports):
        self.pages = pages
        self.gets = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")

            def do_GET(self):
                path = self.path.split("?")[0]
                outer.gets.append((path, self.headers.get("Referer")))
                body = outer.pages.get(path)
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                kind = "text/javascript" if path.endswith(".js") else "text/html; charset=utf-8"
                self.send_header("Content-Type", kind)
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_OPTIONS(self):
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                data = self.rfile.read(length)
                self.send_response(204)
                self._cors()
                self.end_headers()
                try:
                    reports.put(json.loads(data))
                except ValueError:
                    reports.put({"name": "bad-report", "data": data.decode(errors="replace")})

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


HANDLER_TYPES = ["x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "inode/directory", "text/plain"]


def register_default_handler(env):
    """A default handler for web, mail and telephone links that only records what it got."""
    data, config = env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"]
    log = os.path.join(data, "opened.log")
    script = os.path.join(data, "record-open.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n")
    os.chmod(script, 0o755)
    os.makedirs(os.path.join(data, "applications"), exist_ok=True)
    with open(os.path.join(data, "applications", "mv-test-open.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test open\nExec=" + script + " %u\nMimeType=" +
                ";".join(HANDLER_TYPES) + ";\n")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(t + "=mv-test-open.desktop\n" for t in HANDLER_TYPES))
    return log


class ShellCase(unittest.TestCase):
    """Runs one variant of the shell with the given page at the game URL."""

    binary = "remote"
    game_page = "window.html"

    def setUp(self):
        self.reports = queue.Queue()
        self.session = XSession()
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        common = {"/checks.js": page("checks.js"), "/frame.html": page("frame.html")}
        self.game = Server(GAME_PORT, dict(common, **{"/play": page(self.game_page)}), self.reports)
        self.addCleanup(self.game.close)
        self.other = Server(OTHER_PORT, dict(common), self.reports)
        self.addCleanup(self.other.close)
        self.env = dict(self.session.env)
        self.opened_log = register_default_handler(self.env)
        self.exe = BINARIES[self.binary]
        self.stderr = open(os.path.join(self.session.tmp, "shell.stderr"), "w+")
        self.shell = subprocess.Popen([self.exe], env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(self.stop_shell)

    def stop_shell(self):
        if self.shell.poll() is None:
            self.shell.send_signal(signal.SIGTERM)
            try:
                self.shell.wait(10)
            except subprocess.TimeoutExpired:
                self.shell.kill()
                self.shell.wait()
        self.stderr.seek(0)
        text = self.stderr.read()
        self.stderr.close()
        if text.strip() and os.environ.get("MV_E2E_VERBOSE"):
            sys.stderr.write(text)

    def report(self, name, timeout=40):
        """The next report called `name`; other reports are kept for later."""
        deadline = time.time() + timeout
        kept = []
        try:
            while True:
                left = deadline - time.time()
                if left <= 0:
                    self.fail("no report %r; shell %s" % (name, "running" if self.shell.poll() is None
                                                          else "exited with %s" % self.shell.returncode))
                try:
                    r = self.reports.get(timeout=left)
                except queue.Empty:
                    continue
                if r.get("name") == name:
                    return r
                kept.append(r)
        finally:
            for r in kept:
                self.reports.put(r)

    def opened(self):
        try:
            with open(self.opened_log) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True).stdout

    def xprop(self, window, *props):
        return subprocess.run(["xprop", "-id", window] + list(props), env=self.env, capture_output=True,
                              text=True).stdout

    def windows(self):
        name = os.path.basename(self.exe)
        return [w for w in self.xdotool("search", "--onlyvisible", "--classname", "^" + name + "$").split() if w]

    def title(self):
        """The title of the shell's main window (the one with the smallest id)."""
        name = os.path.basename(self.exe)
        ids = sorted(self.xdotool("search", "--onlyvisible", "--classname", "^" + name + "$").split(), key=int)
        return self.xdotool("getwindowname", ids[0]).strip() if ids else None

    def main_window(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", "^Marrowvale Online$").split()
            if found:
                return found[0]
            time.sleep(0.1)
        self.fail("the main window did not appear")

    def assert_read_only_globals(self, globals_, where):
        for key in ("isKestrin", "__KESTRIN_INTERNALS__", "ipc"):
            self.assertEqual(globals_[key], {"writable": False, "configurable": False, "enumerable": False,
                                            "type": "boolean" if key == "isKestrin" else "object"},
                             "%s: window.%s" % (where, key))
        for key, d in globals_.items():
            if key.startswith("internals."):
                self.assertIsNotNone(d, "%s: %s is missing" % (where, key))
                self.assertFalse(d["writable"], "%s: %s is writable" % (where, key))
                self.assertFalse(d["configurable"], "%s: %s is configurable" % (where, key))
        self.assertEqual(globals_["after"], {"isKestrin": True, "sameInternals": True, "invoke": "function",
                                             "postMessage": "function", "ipc": "object"}, where)


class RemotePage(ShellCase):
    game_page = "acl.html"

    def test_globals_read_only_and_every_granted_command_refused(self):
        remote = self.report("remote")["data"]
        self.assert_read_only_globals(remote["globals"], "remote top page")
        self.assertEqual(len(remote["keys"]), 105)
        for key in remote["keys"]:
            self.assertEqual(remote["scheme"][key], {"err": DENIED.format(key)}, key)
        # The message route is refused the same way.
        self.assertGreater(remote["blocked"], 0)
        for key, answer in remote["message"].items():
            self.assertEqual(answer, {"err": DENIED.format(key)}, key)
        self.assertEqual(remote["title"], "Marrowvale e2e: remote page")

        frame = self.report("frame-in-remote")
        self.assertEqual(frame["url"], "http://127.0.0.1:%d/frame.html?role=in-remote" % OTHER_PORT)
        self.assert_read_only_globals(frame["data"]["globals"], "iframe in the remote page")
        self.assertEqual(frame["data"]["scheme"], {"err": DENIED.format("plugin:window|set_title")})
        self.assertGreater(frame["data"]["blocked"], 0)
        time.sleep(1.0)
        self.assertEqual(self.title(), "Marrowvale Online")
        self.assertEqual(self.shell.poll(), None, "the shell is still running")


class HostileJson(ShellCase):
    game_page = "deep.html"

    def test_deep_nesting_and_huge_numbers_are_refused_on_both_routes_and_calls_go_on(self):
        data = self.report("deep", timeout=90)["data"]
        scheme = data["scheme"]
        for name, text in [("deep", "recursion limit exceeded"), ("over", "number overflow parsing '1e400'"),
                           ("under", "number overflow parsing '-1e400'"),
                           ("huge", "number overflow parsing '1e999999999'")]:
            self.assertEqual(scheme[name], {"status": 500, "type": "text/plain", "text": text}, name)
        self.assertEqual(sorted(data["consoleErrors"]), sorted([
            "recursion limit exceeded", "number overflow parsing '1e400'", "number overflow parsing '-1e400'",
            "number overflow parsing '1e999999999'", "recursion limit exceeded"]))
        for text in data["consoleErrors"]:
            self.assertNotIn("json.exception", text)
        denied = {"err": DENIED.format("plugin:app|version")}
        self.assertEqual(data["after"], {"scheme": denied, "fetch": {"err": "missing channel id header"},
                                         "message": denied, "messageFetch": {"err": "missing channel id header"}})
        self.assertGreater(data["blocked"], 0)
        self.assertIsNone(self.shell.poll(), "the shell is still running")


class LocalPage(ShellCase):
    binary = "local"

    def test_granted_commands_answer_on_both_routes_but_not_to_a_foreign_frame(self):
        local = self.report("local-scheme")
        self.assertEqual(local["url"], "kestrin://localhost/index.html")
        data = local["data"]
        self.assert_read_only_globals(data["globals"], "local page")
        self.assertEqual(data["version"], {"ok": "0.1.0"})
        self.assertEqual(data["name"], {"ok": "Marrowvale Online"})
        self.assertEqual(data["title"], {"ok": "Marrowvale Online"})
        self.assertEqual(data["ungranted"], {"err": DENIED.format("plugin:window|close")})

        message = self.report("local-message")["data"]
        self.assertGreater(message["blocked"], 0, "the scheme route was really blocked")
        self.assertEqual(message["viaMessage"], {"ok": "0.1.0"})
        monitors = message["monitors"]["ok"]
        self.assertEqual(len(monitors), 1)
        self.assertEqual(monitors[0]["size"], {"width": 1920, "height": 1080})
        self.assertEqual(message["setTitle"], {"ok": None})
        self.assertEqual(self.title(), "set by the local page")

        # A page of another origin inside the local page is never taken for it, on
        # either route.
        frame = self.report("frame-in-local")
        self.assertEqual(frame["url"], "http://127.0.0.1:%d/frame.html?role=in-local" % OTHER_PORT)
        self.assert_read_only_globals(frame["data"]["globals"], "iframe in the local page")
        self.assertEqual(frame["data"]["scheme"], {"err": DENIED.format("plugin:window|set_title")})
        self.assertGreater(frame["data"]["blocked"], 0)
        time.sleep(1.0)
        self.assertEqual(self.title(), "set by the local page")


class PopupPolicy(ShellCase):
    game_page = "popups.html"

    def test_sign_in_host_opens_in_the_shell_web_and_mail_go_to_the_system_rest_nowhere(self):
        self.main_window()
        returned = self.report("popups")["data"]["returned"]
        time.sleep(1.0)
        self.assertEqual(self.opened(), [
            "http://localhost:47813/",
            "https://sub.localhost/",
            "https://localhost./x",
            "https://example.com/news?a=1",
            "mailto:support@example.com?subject=Hi",
        ])
        # The two sign-in pop-ups are the only windows besides the main one.
        self.assertEqual(len(self.windows()), 3, self.xdotool("search", "--onlyvisible", "--name", "."))
        self.assertEqual(returned["https://localhost:47813/signin?from=game#x"], "window")
        self.assertEqual(returned["https://LOCALHOST:47813/other"], "window")
        for denied in ("http://localhost:47813/", "mailto:support@example.com?subject=Hi", "tel:+15550100",
                       "data:text/html,hi", "file:///etc/hostname"):
            self.assertEqual(returned[denied], "null", denied)


class MissingExtension(unittest.TestCase):
    """Without a loadable web-process extension the shell does not start: the extension is
    what keeps the bridge scripts and the invoke key out of pop-ups."""

    def run_copy(self, extension):
        """Runs a copy of the shell whose "web-extensions" folder holds `extension` (bytes
        written as the extension's file), or no such file when None."""
        with XSession() as session:
            game = Server(GAME_PORT, {"/play": page("window.html")}, queue.Queue())
            try:
                folder = os.path.join(session.tmp, "copy")
                os.makedirs(os.path.join(folder, "web-extensions"))
                exe = os.path.join(folder, os.path.basename(BINARIES["remote"]))
                shutil.copy2(BINARIES["remote"], exe)
                if extension is not None:
                    name = os.listdir(os.path.join(os.path.dirname(BINARIES["remote"]), "web-extensions"))[0]
                    with open(os.path.join(folder, "web-extensions", name), "wb") as f:
                        f.write(extension)
                shell = subprocess.run([exe], env=session.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True, timeout=60)
                gets = list(game.gets)
            finally:
                game.close()
        return shell.returncode, shell.stderr, gets

    def test_a_missing_or_unloadable_extension_fails_start_up(self):
        with open(LIBZ, "rb") as f:
            not_an_extension = f.read()
        for extension, words in [(None, "is missing from"),
                                 (b"not a shared object\n", "cannot be loaded"),
                                 (not_an_extension, "has no entry point")]:
            with self.subTest(words):
                code, stderr, gets = self.run_copy(extension)
                self.assertNotEqual(code, 0, stderr)
                self.assertRegex(stderr, r"Failed to setup app: error encountered during setup hook: "
                                         r"the web-process extension .*" + re.escape(words))
                self.assertEqual(gets, [], "no page was loaded")


class FallbackPage(ShellCase):
    game_page = "fallback.html"

    def test_every_local_path_serves_the_fallback_page_which_forwards_to_the_game(self):
        done = self.report("fallback-done")
        self.assertEqual(done["data"]["step"], 6)
        plays = [g for g in self.game.gets if g[0] == "/play"]
        self.assertEqual(len(plays), 7, self.game.gets)


class MainWindow(ShellCase):
    game_page = "window.html"

    def client(self, window):
        """Absolute position and size of the client area (xdotool counts the frame twice)."""
        out = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def geometry(self, window):
        return self.client(window)[2:]

    def test_starts_maximized_and_cannot_be_made_smaller_than_960_by_560(self):
        self.report("window-loaded")
        window = self.main_window()
        state = self.xprop(window, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)
        hints = self.xprop(window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 960 by 560", hints)

        # Restore it as a user would (double click on the caption), then drag it small.
        x, y, _, _ = self.client(window)
        self.xdotool("mousemove", str(x + 300), str(max(y // 2, 1)), "click", "--repeat", "2", "--delay", "80", "1")
        deadline = time.time() + 10
        while "MAXIMIZED" in self.xprop(window, "_NET_WM_STATE") and time.time() < deadline:
            time.sleep(0.1)
        self.assertNotIn("MAXIMIZED", self.xprop(window, "_NET_WM_STATE"))
        self.assertEqual(self.geometry(window), (1280, 760))
        self.xdotool("windowsize", window, "400", "300")
        time.sleep(1.0)
        width, height = self.geometry(window)
        self.assertGreaterEqual(width, 960)
        self.assertGreaterEqual(height, 560)


def placement_text(**values):
    entry = dict(width=960, height=640, x=120, y=80, prev_x=0, prev_y=0, maximized=False, visible=True,
                 decorated=True, fullscreen=False)
    entry.update(values)
    body = ",\n".join("    %s: %s" % (json.dumps(k), json.dumps(v)) for k, v in entry.items())
    return "{\n  \"main\": {\n" + body + "\n  }\n}"


class WindowState(ShellCase):
    """Runs the shell several times in one session; each run ends with a normal quit (the
    window closed through the window manager) and the window-state file is read back."""

    def setUp(self):
        self.reports = queue.Queue()
        self.session = XSession()
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.game = Server(GAME_PORT, {"/play": b"<!doctype html><title>play</title>"}, self.reports)
        self.addCleanup(self.game.close)
        self.env = dict(self.session.env)
        self.exe = BINARIES["remote"]
        self.file = os.path.join(self.env["XDG_CONFIG_HOME"], "com.marrowvalegame.desktop.e2e",
                                 ".window-state.json")

    def write(self, text):
        os.makedirs(os.path.dirname(self.file), exist_ok=True)
        with open(self.file, "w") as f:
            f.write(text)

    def read(self):
        with open(self.file) as f:
            return f.read()

    def frame(self, window):
        """Frame position and client size, as the shell measures them."""
        out = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        extents = re.findall(r"-?\d+", self.xprop(window, "_NET_FRAME_EXTENTS").split("=")[-1])
        left, _, top, _ = [int(e) for e in extents] if len(extents) == 4 else (0, 0, 0, 0)
        return (field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top, field("Width"),
                field("Height"))

    def maximized(self, window):
        return "_NET_WM_STATE_MAXIMIZED_VERT" in self.xprop(window, "_NET_WM_STATE")

    def until(self, what, predicate, timeout=20):
        deadline = time.time() + timeout
        while not predicate():
            if time.time() > deadline:
                self.fail("waited in vain: " + what)
            time.sleep(0.1)

    def start(self):
        with open(os.path.join(self.session.tmp, "shell.stderr"), "a") as stderr:
            self.shell = subprocess.Popen([self.exe], env=self.env, stdout=subprocess.DEVNULL, stderr=stderr)
        shell = self.shell
        self.addCleanup(lambda: shell.poll() is None and (shell.kill(), shell.wait()))
        return self.main_window()

    def quit(self, window):
        """Closes the main window through the window manager, as a player would."""
        # The key goes to the focused window; a first press can come before the window
        # manager has given the window the focus, so it is repeated until the shell ends.
        for _ in range(20):
            self.xdotool("windowactivate", "--sync", window)
            self.xdotool("key", "--clearmodifiers", "alt+F4")
            try:
                self.assertEqual(self.shell.wait(2), 0)
                return
            except subprocess.TimeoutExpired:
                pass
        self.fail("the shell did not end after its window was closed")

    def run_shell(self, check=None, act=None):
        window = self.start()
        if check:
            check(window)
        if act:
            act(window)
        self.quit(window)
        return strict_placements(self.read())["main"]

    def test_placement_survives_runs_moves_and_bad_files(self):
        # First run: no file. The window opens maximized; the file gets one entry.
        first = self.run_shell(check=lambda w: self.until("maximized", lambda: self.maximized(w)))
        self.assertEqual(list(strict_placements(self.read())), ["main"])
        self.assertTrue(first["maximized"])
        self.assertEqual((first["width"], first["height"]), (1280, 760))

        # An un-maximized placement comes back exactly and is written back unchanged.
        saved = placement_text(prev_x=7, prev_y=9)
        self.write(saved)
        self.run_shell(check=lambda w: self.until(
            "restored at 120,80 960x640, un-maximized",
            lambda: not self.maximized(w) and self.frame(w) == (120, 80, 960, 640)))
        self.assertEqual(self.read(), saved)

        # Maximized: comes back maximized, and prev_x/prev_y survive two runs.
        saved = placement_text(x=0, y=0, prev_x=120, prev_y=80, maximized=True)
        self.write(saved)
        for run in range(2):
            self.run_shell(check=lambda w: self.until("maximized", lambda: self.maximized(w)))
            self.assertEqual(self.read(), saved, "run %d" % run)

        # ... and un-maximized by the player, it returns to that earlier place.
        def unmaximize(w):
            self.until("maximized", lambda: self.maximized(w))
            x, y, _, _ = self.frame(w)
            self.xdotool("mousemove", str(x + 300), str(y + 10), "click", "--repeat", "2", "--delay", "80", "1")
            self.until("back at 120,80 960x640", lambda: not self.maximized(w) and
                       self.frame(w) == (120, 80, 960, 640))
        back = self.run_shell(act=unmaximize)
        self.assertEqual((back["x"], back["y"], back["width"], back["height"], back["maximized"]),
                         (120, 80, 960, 640, False))

        # Moved and resized by the window manager, then quit: the new values are in the file.
        self.write(placement_text())

        def move_and_resize(w):
            self.until("restored", lambda: self.frame(w) == (120, 80, 960, 640))
            self.xdotool("windowsize", w, "1000", "700")
            self.until("resized", lambda: self.frame(w)[2:] == (1000, 700))
            self.xdotool("windowmove", w, "300", "200")
            self.until("moved", lambda: self.frame(w)[:2] != (120, 80))
            self.moved_to = self.frame(w)
        moved = self.run_shell(act=move_and_resize)
        self.assertEqual((moved["x"], moved["y"], moved["width"], moved["height"]), self.moved_to)
        self.assertEqual((moved["prev_x"], moved["prev_y"]), (120, 80))
        self.assertFalse(moved["maximized"])

        # Off every monitor: the size is kept, the position is not applied.
        self.write(placement_text(x=5000, y=4000))

        def off_screen(w):
            self.until("un-maximized at 960x640", lambda: not self.maximized(w) and self.frame(w)[2:] == (960, 640))
            self.placed_at = self.frame(w)[:2]
        off = self.run_shell(check=off_screen)
        self.assertEqual((off["width"], off["height"]), (960, 640))
        self.assertEqual((off["x"], off["y"]), self.placed_at)
        self.assertNotEqual(self.placed_at, (5000, 4000))

        # A corrupt file: the start falls back to the definition, the next save writes a good file.
        self.write(placement_text()[:-9] + "}")
        fallback = self.run_shell(check=lambda w: self.until("maximized", lambda: self.maximized(w)))
        self.assertTrue(fallback["maximized"])
        self.assertEqual((fallback["width"], fallback["height"]), (1280, 760))


# The game page once it can be reached: it reports where it is and whether the shell's
# scripts are there, as on any normal load.
GAME_PAGE = (b"<!doctype html><title>game</title><p>the game</p><script>fetch('/report', {method: 'POST', "
             b"body: JSON.stringify({name: 'game-loaded', url: location.href, bridge: window.isKestrin === true, "
             b"ipc: typeof window.ipc})})</script>")


class ErrorPageCase(ShellCase):
    """The shell started while nothing it can trust answers at the game's address."""

    def setUp(self):
        self.reports = queue.Queue()
        self.session = XSession()
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.env = dict(self.session.env)
        self.before_shell()
        self.exe = BINARIES[self.binary]
        self.stderr = open(os.path.join(self.session.tmp, "shell.stderr"), "w+")
        self.shell = subprocess.Popen([self.exe], env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(self.stop_shell)

    def before_shell(self):
        pass

    def page_text(self, ready, timeout=30):
        """The text the page shows, as a player would copy it (select all, copy), once
        ready(text) holds. The click that focuses the page lands on its empty top left."""
        window = self.main_window()
        deadline = time.time() + timeout
        text = ""
        while time.time() < deadline:
            self.xdotool("mousemove", "--window", window, "8", "8", "click", "1")
            self.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
            text = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                                  text=True, timeout=10).stdout
            if ready(text):
                return text
            time.sleep(0.3)
        self.fail("the page never showed what was expected; last copied: %r" % text)

    def assert_drawn_in_the_games_look(self, timeout=20):
        """A screenshot of the window: mostly the fallback page's background, with text in
        white and yellow on it. The page is shown anew at each retry, so a shot taken
        between two of them is taken again."""
        shot = os.path.join(self.session.tmp, "error-page.png")
        deadline = time.time() + timeout
        while True:
            subprocess.run(["import", "-window", self.main_window(), shot], env=self.env, check=True)
            histogram = subprocess.run(["convert", shot, "-format", "%c", "histogram:info:-"], env=self.env,
                                       capture_output=True, text=True, check=True).stdout
            counts = sorted(((int(m.group(1)), m.group(2).upper()) for m in
                             re.finditer(r"^\s*(\d+):.*?(#[0-9A-Fa-f]{6})", histogram, re.M)), reverse=True)
            colours = [colour for _, colour in counts]
            if len(colours) > 20 and colours[0] == "#100B30" and "#FFD27A" in colours:
                return
            if time.time() > deadline:
                self.fail("not drawn in the game's look: %d colours, most %s" % (len(colours), colours[:3]))
            time.sleep(0.5)


class GameUnreachable(ErrorPageCase):
    def test_page_says_so_and_the_game_comes_back_by_itself(self):
        text = self.page_text(lambda t: "Try again" in t and "Trying again in" in t)
        self.assertIn("Can't reach the game server", text)
        self.assertRegex(text, r"Trying again in \d+ s")
        self.assertIn("Details", text)
        self.assertNotIn("127.0.0.1", text, "the detail is one click away, not on the page")
        self.assert_drawn_in_the_games_look()

        # The server starts: the page takes the player back to the game with no click.
        self.game = Server(GAME_PORT, {"/play": GAME_PAGE}, self.reports)
        self.addCleanup(self.game.close)
        loaded = self.report("game-loaded", timeout=45)
        self.assertEqual(loaded["url"], "http://127.0.0.1:%d/play" % GAME_PORT)
        self.assertEqual((loaded["bridge"], loaded["ipc"]), (True, "object"), "the shell's scripts, as always")
        self.assertEqual([g[0] for g in self.game.gets], ["/play"])
        self.assertEqual(self.title(), "Marrowvale Online")
        self.assertEqual(self.shell.poll(), None)


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """A loopback HTTPS server with a self-signed certificate; counts the handshakes the
    client broke off and every request that got through."""

    daemon_threads = True

    def __init__(self, port, cert, key):
        self.refused_handshakes = 0
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append(self.path)
                body = GAME_PAGE
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        super().__init__(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def get_request(self):
        sock, addr = self.socket.accept()
        sock.settimeout(10)
        try:
            return self.context.wrap_socket(sock, server_side=True), addr
        except (ssl.SSLError, OSError):
            self.refused_handshakes += 1
            sock.close()
            raise OSError("handshake refused")

    def close(self):
        self.shutdown()
        self.server_close()


class GameInsecure(ErrorPageCase):
    binary = "https"

    def before_shell(self):
        cert, key = (os.path.join(self.session.tmp, n) for n in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        self.server = TlsServer(GAME_PORT, cert, key)
        self.addCleanup(self.server.close)

    def test_certificate_failure_says_so_and_offers_no_way_through(self):
        text = self.page_text(lambda t: "Try again" in t)
        self.assertIn("Secure connection failed", text)
        self.assertNotIn("Can't reach", text)
        self.assert_drawn_in_the_games_look()
        # It keeps trying with the certificate checked every time: the player stays on
        # the page and not one request reaches the server.
        deadline = time.time() + 40
        while self.server.refused_handshakes < 3 and time.time() < deadline:
            time.sleep(0.2)
        self.assertGreaterEqual(self.server.refused_handshakes, 3)
        self.assertIn("Secure connection failed", self.page_text(lambda t: "Try again" in t))
        self.assertEqual(self.server.requests, [])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--remote", required=True)
    ap.add_argument("--local", required=True)
    ap.add_argument("--https", required=True)
    args, rest = ap.parse_known_args()
    BINARIES["remote"], BINARIES["local"], BINARIES["https"] = args.remote, args.local, args.https
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
