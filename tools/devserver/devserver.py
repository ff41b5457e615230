#!/usr/bin/env python3
"""Development server: serves the demo game page on the development URL's loopback
address (build.devUrl of the shell configuration), so a development build of the shell
has a game to show.

    devserver.py [--config shell/kestrin.conf.json] [--ready-file PATH]

The page is served at the development URL's path; its other files next to it. Values the
page needs from the configuration (the sign-in host) are filled in when served. With
--ready-file, the file is written once the page reports that it has drawn its scene.
"""
import argparse
import http.server
import ipaddress
import json
import os
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GAME = os.path.join(HERE, "game")
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".svg": "image/svg+xml", ".png": "image/png"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", default=os.path.join(ROOT, "shell", "kestrin.conf.json"))
    ap.add_argument("--ready-file")
    args = ap.parse_args()

    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    dev_url = urllib.parse.urlsplit(config["build"]["devUrl"])
    host, port = dev_url.hostname, dev_url.port or 80
    if host != "localhost" and not ipaddress.ip_address(host).is_loopback:
        sys.exit("devserver: the development URL must name a loopback host, not " + host)
    page_path = dev_url.path or "/"
    base = page_path.rsplit("/", 1)[0] + "/"
    sign_in_host = config.get("deployment", {}).get("signInHost", "")

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, fmt, *a):
            sys.stderr.write("devserver: " + (fmt % a) + "\n")

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if path == base + "__ready":
                if args.ready_file:
                    with open(args.ready_file, "w") as f:
                        f.write("ready\n")
                return self.answer(204, b"", "text/plain")
            if path in (page_path, base, base + "index.html"):
                name = "index.html"
            elif path.startswith(base):
                name = path[len(base):]
            else:
                return self.answer(404, b"not found", "text/plain")
            file = os.path.normpath(os.path.join(GAME, name))
            if not file.startswith(GAME + os.sep) or not os.path.isfile(file):
                return self.answer(404, b"not found", "text/plain")
            with open(file, "rb") as f:
                body = f.read()
            if file.endswith(".html"):
                body = body.replace(b"{{SIGN_IN_HOST}}", sign_in_host.encode())
            self.answer(200, body, TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))

        def answer(self, status, body, kind):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer((host, port), Handler)
    print("devserver: serving the demo game at http://%s:%d%s" % (host, port, page_path), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
