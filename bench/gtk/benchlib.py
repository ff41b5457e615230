"""What the desktop benchmarks share: a loopback HTTP server, the X session and stopping a
process (scripts/xsession.py), a private set of XDG folders per shell."""
import http.server
import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from xsession import XSession, stop  # noqa: E402,F401


class Handler(http.server.BaseHTTPRequestHandler):
    """Quiet handler; `answer` sends a whole body any page may read."""

    def log_message(self, *a):
        pass

    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class LoopbackServer:
    """Serves `handler` (a Handler subclass) on 127.0.0.1:`port` until close()."""

    def __init__(self, port, handler):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def fresh_env(xs, name):
    """The session's environment with XDG folders of their own, so no run sees another's state."""
    env = dict(xs.env)
    base = os.path.join(xs.tmp, str(name))
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        env[key] = os.path.join(base, key.lower())
        os.makedirs(env[key])
    return env
