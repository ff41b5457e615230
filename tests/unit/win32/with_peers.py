#!/usr/bin/env python3
"""Runs a Windows test program under the emulator with loopback peers beside it.

    with_peers.py FOLDER EMULATOR PROGRAM [ARGS...]

Starts tests/fixtures/update/peer.py twice in FOLDER (an HTTP server answering from
FOLDER/routes.json, and a forward proxy wanting the credentials "scout:s3cret"), tells the
program where they are through the environment (MV_PEER_HTTP and MV_PEER_PROXY: ports;
MV_PEER_DIR: FOLDER as the emulated system sees it, drive Z: being the host's root), runs
it and returns its status. The peers listen on 127.0.0.1 only and end with this script.
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
peer = os.path.join(here, "..", "..", "fixtures", "update", "peer.py")


def start(args):
    p = subprocess.Popen([sys.executable, peer] + args, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        sys.exit("peer did not start: %r" % line)
    return p, line[1]


def main():
    folder, program = os.path.abspath(sys.argv[1]), sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "routes.json"), "w") as f:
        f.write("{}")
    peers = []
    try:
        server, http_port = start(["serve", "--routes", os.path.join(folder, "routes.json"),
                                   "--log", os.path.join(folder, "server.log")])
        peers.append(server)
        proxy, proxy_port = start(["proxy", "--log", os.path.join(folder, "proxy.log"),
                                   "--auth", "scout:s3cret"])
        peers.append(proxy)
        env = dict(os.environ, MV_PEER_HTTP=http_port, MV_PEER_PROXY=proxy_port,
                   MV_PEER_DIR="Z:" + folder.replace("/", "\\"))
        return subprocess.call(program, env=env)
    finally:
        for p in peers:
            p.stdin.close()  # the peer ends when its standard input closes
            p.wait()


if __name__ == "__main__":
    sys.exit(main())
