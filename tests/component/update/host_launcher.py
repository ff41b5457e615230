#!/usr/bin/env python3
"""Runs a test program with a launcher of host programs beside it.

    host_launcher.py PROGRAM [ARGS...]

The updater's component tests start host programs: the loopback peers of
tests/fixtures/update/peer.py, minisign, openssl, makensis, wixl, zip, sh. A Windows
build of them runs under the emulator and cannot start those itself; it asks this script
instead. The script listens on 127.0.0.1 and answers one JSON line per connection:

    {"key": K, "run": [argv...], "env": {name: value}}  -> {"status", "out", "err"} (base64)
    {"key": K, "peer": [peer.py arguments...]}          -> {"id", "port"}
    {"key": K, "stop": id}                              -> {}

Requests without the key it handed the program are refused. The program gets
MV_HOST_LAUNCHER ("<port> <key>") and MV_HOST_TEMP (a fresh temporary folder of this
script, as the emulated system sees it: drive Z: is the host's root), where it makes its
temporary folders. Peers still running when the program ends are stopped, the folder is
removed, and the program's status is returned.
"""
import base64
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
peer_script = os.path.join(here, "..", "..", "fixtures", "update", "peer.py")
MAX_REQUEST = 1 << 20


class Launcher:
    def __init__(self):
        self.key = secrets.token_hex(16)
        self.peers = {}
        self.next_id = 1
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        with conn:
            data = b""
            while not data.endswith(b"\n") and len(data) < MAX_REQUEST:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            try:
                request = json.loads(data)
                if not isinstance(request, dict) or not secrets.compare_digest(
                        str(request.get("key", "")), self.key):
                    reply = {"error": "refused: wrong key"}
                else:
                    reply = self.handle(request)
            except Exception as e:  # the test gets the reason as its error
                reply = {"error": "host_launcher.py: %s" % e}
            conn.sendall((json.dumps(reply) + "\n").encode())

    def handle(self, request):
        if "run" in request:
            env = dict(os.environ)
            env.update({str(k): str(v) for k, v in request.get("env", {}).items()})
            r = subprocess.run([str(a) for a in request["run"]], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            status = r.returncode if r.returncode >= 0 else 128 - r.returncode
            return {"status": status, "out": base64.b64encode(r.stdout).decode(),
                    "err": base64.b64encode(r.stderr).decode()}
        if "peer" in request:
            p = subprocess.Popen([sys.executable, peer_script] + [str(a) for a in request["peer"]],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            line = p.stdout.readline().split()
            if len(line) != 2 or line[0] != "PORT":
                p.stdin.close()
                p.kill()
                p.wait()
                return {"error": "the peer did not start: %r" % line}
            with self.lock:
                peer_id = self.next_id
                self.next_id += 1
                self.peers[peer_id] = p
            return {"id": peer_id, "port": int(line[1])}
        if "stop" in request:
            with self.lock:
                p = self.peers.pop(request["stop"], None)
            if p:
                stop(p)
            return {}
        return {"error": "unknown request"}

    def close(self):
        self.sock.close()
        with self.lock:
            left, self.peers = list(self.peers.values()), {}
        for p in left:
            stop(p)


def stop(p):
    p.stdin.close()  # a peer ends when its standard input closes
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def main():
    program = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="mv-host-")
    launcher = Launcher()
    try:
        env = dict(os.environ, MV_HOST_LAUNCHER="%d %s" % (launcher.port, launcher.key),
                   MV_HOST_TEMP="Z:" + folder.replace("/", "\\"))
        return subprocess.call(program, env=env)
    finally:
        launcher.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
