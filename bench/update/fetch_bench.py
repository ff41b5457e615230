#!/usr/bin/env python3
"""Download-and-verify benchmark of the updater.

Serves one "ED"-signed (prehashed) package of --size MiB from a loopback server and
times, in interleaved rounds on the same file:

  curl        curl -o /dev/null, the transfer alone
  hash        libsodium's BLAKE2b-512 over the bytes in memory, the hash alone
  touch       the first touch of as much fresh memory: the package is held whole in
              memory, so every client pays this
  curl+mini   curl to a file, then minisign -Vm
  fetch       marrowvale-update fetch: the check, the download and the verification

and reports the medians against the goals:

  fetch <= 1.10 x max(curl, hash, touch)
  fetch <= 0.80 x (curl + minisign)
  peak memory of fetch <= 1.02 x package + 16 MiB

Exits 1 when a goal is missed. Everything runs on 127.0.0.1 and stops by itself.
"""
import argparse
import base64
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20


def timed(argv, stdout=subprocess.DEVNULL):
    """Runs argv; returns (seconds, peak RSS in bytes, processor seconds)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit("%s failed: %s" % (argv[0], proc.stderr.read().decode(errors="replace")))
    return elapsed, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="marrowvale-update (an optimised build)")
    parser.add_argument("--hasher", required=True, help="mv-bench-blake2b")
    parser.add_argument("--peer", default=os.path.join(root, "tests/fixtures/update/peer.py"))
    parser.add_argument("--size", type=int, default=256, help="package size in MiB (256)")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="mv-bench-update-") as tmp:
        package = os.path.join(tmp, "package.exe")
        with open(package, "wb") as f:
            for _ in range(args.size):
                f.write(os.urandom(MIB))
        pub, sec = os.path.join(tmp, "k.pub"), os.path.join(tmp, "k.sec")
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        subprocess.run(["minisign", "-S", "-s", sec, "-m", package, "-t", "version:1.2.0"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        sig_path = package + ".minisig"
        with open(sig_path, "rb") as f:
            sig_text = f.read()
        with open(pub, "rb") as f:
            pub_text = f.read()
        pubkey_line = pub_text.decode().splitlines()[1]
        pubkey_setting = base64.b64encode(pub_text).decode()

        routes = os.path.join(tmp, "routes.json")
        log = os.path.join(tmp, "requests.log")
        with open(routes, "w") as f:
            json.dump({"/pkg": {"body_file": package}}, f)
        server = subprocess.Popen([sys.executable, args.peer, "serve", "--routes", routes, "--log", log],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            port = int(server.stdout.readline().decode().split()[1])
            origin = "http://127.0.0.1:%d" % port
            # Top-level url and signature serve every platform the tool may ask for.
            manifest = {"version": "1.2.0", "url": origin + "/pkg",
                        "signature": base64.b64encode(sig_text).decode()}
            with open(routes, "w") as f:
                json.dump({"/pkg": {"body_file": package}, "/m": {"body": json.dumps(manifest)}}, f)

            downloaded = os.path.join(tmp, "downloaded.exe")
            curl = ["curl", "-s", "-o", "/dev/null", origin + "/pkg"]
            fetch = [args.tool, "fetch", origin + "/m", "--insecure-transport", "--current-version", "1.0.0",
                     "--pubkey", pubkey_setting]
            timed(curl)  # warm the page cache and the server

            names = ("curl", "hash", "touch", "curl+mini", "fetch")
            results = {k: [] for k in names}
            cpu = {k: [] for k in names}
            peak = 0
            for _ in range(args.rounds):
                seconds, _, used = timed(curl)
                results["curl"].append(seconds)
                cpu["curl"].append(used)
                out = subprocess.run([args.hasher, package], check=True, capture_output=True).stdout.split()
                results["hash"].append(float(out[0]))
                results["touch"].append(float(out[1]))
                cpu["hash"].append(float(out[2]))
                cpu["touch"].append(float(out[3]))
                t1, _, c1 = timed(["curl", "-s", "-o", downloaded, origin + "/pkg"])
                t2, _, c2 = timed(["minisign", "-q", "-V", "-P", pubkey_line, "-x", sig_path, "-m", downloaded])
                results["curl+mini"].append(t1 + t2)
                cpu["curl+mini"].append(c1 + c2)
                os.remove(downloaded)
                seconds, rss, used = timed(fetch)
                results["fetch"].append(seconds)
                cpu["fetch"].append(used)
                peak = max(peak, rss)
        finally:
            server.stdin.close()
            server.terminate()
            server.wait()

    med = {k: statistics.median(v) for k, v in results.items()}
    size = args.size * MIB
    print("package: %d MiB, %d rounds, load average %.2f at the end" % (args.size, args.rounds, os.getloadavg()[0]))
    print("  %-10s %9s %9s %10s %12s" % ("", "median", "fastest", "median", "processor"))
    for name in ("curl", "hash", "touch", "curl+mini", "fetch"):
        print("  %-10s %7.3f s %7.3f s %6.0f MiB/s %9.3f s" % (name, med[name], min(results[name]), size / MIB / med[name],
                                                          statistics.median(cpu[name])))
    print("  (processor: the median of user + system time, summed over every thread; on a busy")
    print("   machine the wall-clock figures follow it, since the threads of a fetch cannot overlap)")
    floor = max(med["curl"], med["hash"], med["touch"])
    goals = [
        ("fetch / max(curl, hash, touch)", med["fetch"] / floor, 1.10),
        ("fetch / (curl + minisign)", med["fetch"] / med["curl+mini"], 0.80),
        ("peak memory / (1.02 x package + 16 MiB)", peak / (1.02 * size + 16 * MIB), 1.00),
    ]
    print("  fetch peak memory: %.1f MiB (package %.1f MiB)" % (peak / MIB, size / MIB))
    # Not a goal: the work of a fetch against the sum of its three floors. Near 1.0 the fetch
    # does nothing beyond receiving, filling and hashing; on a saturated machine, where the
    # two threads of a fetch get no second core, its wall-clock time follows this sum.
    work = statistics.median(cpu["fetch"]) / sum(statistics.median(cpu[k]) for k in ("curl", "hash", "touch"))
    print("  fetch processor / (curl + hash + touch processor): %.3f" % work)
    ok = True
    for name, value, limit in goals:
        met = value <= limit
        ok &= met
        print("  %-42s %.3f  (goal <= %.2f)  %s" % (name, value, limit, "met" if met else "MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
