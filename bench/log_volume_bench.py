#!/usr/bin/env python3
"""Log volume of a page that navigates itself to long addresses.

Serves on 127.0.0.1 a page that, once loaded, navigates itself to a new address whose
path is 60 KB long, again and again (--navigations of them); starts the program on it
with an empty profile under the display the script runs in (make bench runs it under
Xvfb and a private D-Bus session), waits until the server has served every navigation
and the last page, ends the program (SIGTERM) and reports the bytes the program wrote
to its standard error and output: the default-level log (the detailed log stays off),
its lines and its longest line.
"""

import argparse
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

PAD = 60 * 1024


def page(step, total):
    if step >= total:
        return b"<!doctype html><title>done</title><p>done</p>"
    script = (f"setTimeout(function() {{ location.href = '/nav/{step + 1}/' + 'a'.repeat({PAD}); }}, 50);")
    return f"<!doctype html><title>step {step}</title><p>step {step}</p><script>{script}</script>".encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--navigations", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()

    served = {"last": -1}
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            parts = self.path.split("/")
            step = int(parts[2]) if len(parts) > 2 and parts[1] == "nav" and parts[2].isdigit() else 0
            served["last"] = max(served["last"], step)
            body = page(step, args.navigations)
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            if step >= args.navigations:
                done.set()

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    home = tempfile.mkdtemp(prefix="ombrel-logbench-")
    env = dict(os.environ)
    env.pop("OMBREL_DETAIL_LOG", None)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
    })
    defaults = os.path.join(home, "config", "app.ombrel.Ombrel", "defaults.json")
    os.makedirs(os.path.dirname(defaults), exist_ok=True)
    with open(defaults, "w") as f:
        f.write('{"SuppressDefaultBrowserPrompt": true}')
    log_path = os.path.join(home, "run.log")
    address = f"http://127.0.0.1:{server.server_address[1]}/nav/0/start"
    started = time.monotonic()
    with open(log_path, "wb") as log:
        process = subprocess.Popen([args.program, address], env=env, stdout=log, stderr=log, start_new_session=True)
        finished = done.wait(args.timeout)
        seconds = time.monotonic() - started
        time.sleep(2)  # the last page's own lines
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    server.shutdown()
    with open(log_path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    print(f"navigations served: {served['last']} of {args.navigations}{'' if finished else ' (timed out)'}"
          f" in {seconds:.1f} s")
    print(f"log bytes: {len(data):,}  lines: {len(lines) - 1:,}  longest line: {max(len(l) for l in lines):,} bytes"
          f"  per navigation: {len(data) / max(1, served['last']):,.0f} bytes")
    shutil.rmtree(home, ignore_errors=True)
    return 0 if finished else 1


if __name__ == "__main__":
    sys.exit(main())
