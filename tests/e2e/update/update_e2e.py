#!/usr/bin/env python3
"""The update path on Linux end to end, with real executables.

The shell was built at 0.1.0 and at 0.2.0 and each was packaged as a deb and as a
portable bundle. This test signs the 0.2.0 packages with minisign, serves the manifest
and the packages from a loopback HTTPS server, and then, for each kind:

- deb: installs the 0.1.0 deb with the real dpkg into an isolated root and admin folder
  (a `dpkg` first on the shell's PATH adds --root, --admindir, --instdir and --log; the
  machine's own package database is never touched), starts that shell;
- bundle: unpacks the 0.1.0 bundle into a folder and starts the shell in it;

the local page of the 0.1.0 shell runs check and download_and_install with progress; the
old process ends with 0; the 0.2.0 shell starts from the same path with the same
arguments and reports its version.

    update_e2e.py --old-deb D --old-zip Z --new-deb D --new-zip Z --key K --kind-tool T
"""
import argparse
import base64
import http.server
import json
import os
import platform
import queue
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts"))
from xsession import XSession  # noqa: E402

HTTPS_PORT, REPORT_PORT = 47831, 47832
ARGS = ["--from-the-test", "two words", "ünï cödé", "$(touch injected)", ""]
OPTS = None


class Reports:
    """Plain-HTTP loopback server that collects what the page POSTs to /report."""

    def __init__(self):
        self.queue = queue.Queue()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

            def do_POST(self):
                data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                try:
                    outer.queue.put(json.loads(data))
                except ValueError:
                    outer.queue.put({"name": "bad-report", "data": data.decode(errors="replace")})

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", REPORT_PORT), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def next(self, timeout=90):
        return self.queue.get(timeout=timeout)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Downloads:
    """Loopback HTTPS server with a certificate made for the run; serves fixed files."""

    def __init__(self, tmp, files):
        cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        self.files = files
        self.gets = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.gets.append(self.path)
                body = outer.files.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", HTTPS_PORT), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def signature(package, key, version):
    """The base64 of the package's .minisig, made by minisign with the version signed."""
    comment = "timestamp:%d\tversion:%s" % (int(time.time()), version)
    subprocess.run(["minisign", "-S", "-s", key, "-m", package, "-x", package + ".minisig", "-t", comment],
                   check=True, capture_output=True)
    return base64.b64encode(read(package + ".minisig")).decode()


def package_kind(exe):
    return subprocess.run([OPTS.kind_tool, exe], check=True, capture_output=True, text=True).stdout.strip()


def processes_of(exe):
    """Pids of the processes running `exe`, with their argument lists."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/exe" % pid) == exe:
                found[int(pid)] = read("/proc/%s/cmdline" % pid).decode().split("\0")[:-1]
        except OSError:
            pass
    return found


class LinuxPackagesUpdate(unittest.TestCase):
    def setUp(self):
        self.session = XSession()
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.tmp = os.path.join(self.session.tmp, "update")
        os.makedirs(os.path.join(self.tmp, "tmp"))
        self.started = []  # pids of shells started by the updates, stopped at the end
        self.addCleanup(self.stop_started)

        served = {}
        platforms = {}
        arch = platform.machine()
        for kind, package in (("deb", OPTS.new_deb), ("appimage", OPTS.new_zip)):
            copy = os.path.join(self.tmp, os.path.basename(package))
            shutil.copy(package, copy)
            path = "/pkg/" + os.path.basename(package)
            served[path] = read(copy)
            platforms["linux-%s-%s" % (arch, kind)] = {
                "url": "https://127.0.0.1:%d%s" % (HTTPS_PORT, path),
                "signature": signature(copy, OPTS.key, "0.2.0")}
        served["/patch/kestrin-latest.json"] = json.dumps({
            "version": "0.2.0", "notes": "Linux packages", "pub_date": "2026-01-02T03:04:05Z",
            "platforms": platforms}).encode()
        self.served = served
        self.downloads = Downloads(self.tmp, served)
        self.addCleanup(self.downloads.close)
        self.reports = Reports()
        self.addCleanup(self.reports.close)

        self.env = dict(self.session.env)
        self.env["TMPDIR"] = os.path.join(self.tmp, "tmp")

    def stop_started(self):
        for pid in self.started:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            deadline = time.time() + 10
            while os.path.exists("/proc/%d" % pid) and time.time() < deadline:
                time.sleep(0.1)

    def report(self, name):
        """The next report, which must be `name`; progress reports are collected on the way."""
        while True:
            try:
                r = self.reports.next()
            except queue.Empty:
                self.fail("no report %r" % name)
            if r["name"] == "progress":
                self.progress.append(r["data"])
                continue
            if r["name"] == "failed":
                self.fail("the page reports a failure: %r" % r["data"])
            self.assertEqual(r["name"], name, r)
            return r["data"]

    def update(self, exe):
        """Runs the 0.1.0 shell at `exe` through an update; the pid of the 0.2.0 shell."""
        self.progress = []
        with open(os.path.join(self.tmp, "shell.stderr"), "a") as err:
            old = subprocess.Popen([exe] + ARGS, env=self.env, stdout=subprocess.DEVNULL, stderr=err)
        try:
            self.assertEqual(self.report("started"), {"version": "0.1.0"})
            self.assertEqual(self.report("found"), {"version": "0.2.0", "currentVersion": "0.1.0"})
            self.assertEqual(self.report("started"), {"version": "0.2.0"})
            self.assertEqual(old.wait(30), 0, "the old shell ends with 0")
        finally:
            if old.poll() is None:
                old.kill()
                old.wait()
        # The progress of the download, as far as the old page got to report it, in the
        # order of the channel's message indexes (reports may reach the server in another).
        self.progress.sort(key=lambda m: m["index"])
        self.assertGreater(len(self.progress), 1)
        self.assertEqual((self.progress[0]["index"], self.progress[0]["event"]), (0, "Started"))
        self.assertEqual(self.progress[1]["event"], "Progress")
        running = processes_of(exe)
        self.started.extend(running)
        self.assertEqual(list(running.values()), [[exe] + ARGS], "one new shell, same arguments")
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "injected")))
        return next(iter(running))

    def test_deb_and_bundle_update_to_the_new_version(self):
        with self.subTest("deb"):
            if os.geteuid() != 0:
                self.skipTest("dpkg needs root; without it the update asks pkexec")
            root = os.path.join(self.tmp, "root")
            admin = os.path.join(root, "var", "lib", "dpkg")
            for d in ("info", "updates"):
                os.makedirs(os.path.join(admin, d))
            open(os.path.join(admin, "status"), "w").close()
            tools = os.path.join(self.tmp, "tools")
            os.makedirs(tools)
            log = os.path.join(self.tmp, "dpkg-calls.log")
            with open(os.path.join(tools, "dpkg"), "w") as f:
                f.write("#!/bin/sh\necho \"$*\" >> '%s'\nexec /usr/bin/dpkg --root='%s' --admindir='%s' "
                        "--instdir='%s' --log='%s/dpkg.log' --force-depends \"$@\"\n" % (log, root, admin, root, root))
            os.chmod(os.path.join(tools, "dpkg"), 0o755)
            self.env["PATH"] = tools + ":" + self.env.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin")
            subprocess.run([os.path.join(tools, "dpkg"), "--install", OPTS.old_deb], env=self.env, check=True,
                           capture_output=True)
            exe = os.path.join(root, "usr", "bin", "marrowvale")
            self.assertEqual(package_kind(exe), "DEB")

            self.update(exe)
            status = subprocess.run([os.path.join(tools, "dpkg"), "--status", "marrowvale"], env=self.env,
                                    check=True, capture_output=True, text=True).stdout
            self.assertIn("Version: 0.2.0\n", status)
            self.assertIn("Status: install ok installed\n", status)
            calls = read(log).decode().splitlines()
            self.assertEqual(len(calls), 3, calls)  # the 0.1.0 install, the update, --status
            installed = calls[1].split(" ", 1)
            self.assertEqual(installed[0], "--install")
            self.assertTrue(installed[1].startswith(os.path.join(self.tmp, "tmp", "Marrowvale Online-0.2.0-updater-")))
            self.assertEqual(read(installed[1]), self.served["/pkg/" + os.path.basename(OPTS.new_deb)])
            self.assertEqual(package_kind(exe), "DEB")

        with self.subTest("bundle"):
            apps = os.path.join(self.tmp, "apps")
            os.makedirs(apps)
            subprocess.run(["unzip", "-q", OPTS.old_zip, "-d", apps], check=True)
            (tree,) = os.listdir(apps)
            exe = os.path.join(apps, tree, "bin", "marrowvale")
            self.assertEqual(package_kind(exe), "APP")

            self.update(exe)
            self.assertEqual(os.listdir(apps), [tree], "the old tree is gone, nothing left beside it")
            self.assertEqual(package_kind(exe), "APP")
            new_tree = os.path.join(self.tmp, "new-bundle")
            subprocess.run(["unzip", "-q", OPTS.new_zip, "-d", new_tree], check=True)
            (new_top,) = os.listdir(new_tree)
            self.assertEqual(read(exe), read(os.path.join(new_tree, new_top, "bin", "marrowvale")))


def main():
    global OPTS
    ap = argparse.ArgumentParser()
    for name in ("--old-deb", "--old-zip", "--new-deb", "--new-zip", "--key", "--kind-tool"):
        ap.add_argument(name, required=True)
    OPTS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
