#!/usr/bin/env python3
"""Memory benchmark: a day of browsing in bounded memory.

Serves 100 sites, one on each loopback host 127.0.1.1 ... 127.0.1.100 (all this
machine), starts the browser under the display the script runs in (make bench runs it
under Xvfb and a private D-Bus session) with site 1, and hands it the other sites one
every 0.5 s as links from outside (a second start of the program passes its link to the
running one). It reports, from one run:

  - web processes and the PSS of the program plus all its processes after 10, 50 and
    100 sites (each measured once the program has filed that many visits: addresses
    handed in while one is being taken in wait their turn), beside a bare WebKitGTK
    view holding one page (bench/startup/);
  - the time to show site 1 again after site 100, with its scroll position, reached as
    a user reaches it after a day of browsing: its topic was closed long before by the
    open-topic cap, so Back cannot reach it; the map search (Ctrl+Space, closed pages
    searched too) finds "Bench site 001", Return on it shows the map as it was with the
    card "Historical Website", and Return on the card's default action ("Bring back")
    reopens the topic and its page. Each site scrolled itself 1500 px down when first
    served and reports where it is scrolled, so site 1 is shown again when its server
    hears "1500" from a copy served after that Return. The run checks that the page came
    back from the page-state cache, and that it filed nothing new (pages, site nodes)
    and added no visit to the ledger. Its floor: the bare window puts a new view (a new
    web process) in place of its own, loads the same page and scrolls it down, timed
    the same way (median of 5);
  - then Back, step by step, as far as it goes, with the time each site released before
    comes back with its scroll position;
  - main-loop turn times: a D-Bus call answered on the program's main loop
    (org.gtk.Actions.List) every 0.25 s, less the same call answered by the bus itself,
    while browsing and while stepping back.

OMBREL_BENCH_PERF=1 records the main thread while browsing (perf, with call graphs) in
/tmp/ombrel-memory-main.perf: perf report -i /tmp/ombrel-memory-main.perf --no-children
"""

import argparse
import glob
import http.server
import json
import os
import shutil
import signal
import socketserver
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

APP_ID = "app.ombrel.Ombrel"
SITES = 100


def serve_on(host, answer):
    """A threaded HTTP server on `host` at a free port, serving from a thread of its own:
    each GET is answered by `answer(path)`, a (body bytes, content type) or None for a 404.
    Nothing is cached by the browser and nothing is logged."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            got = answer(self.path)
            if got is None:
                self.send_response(404)
                self.end_headers()
                return
            body, kind = got
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server((host, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Site:
    def __init__(self, number):
        self.number = number
        self.host = f"127.0.1.{number}"
        self.lock = threading.Lock()
        self.served = 0
        self.scrolls = []  # (copies served before, y, time)
        self.server = serve_on(self.host, self.answer)
        self.port = self.server.server_address[1]

    def answer(self, path):
        if path.startswith("/scroll?y="):
            try:
                y = int(path.split("=", 1)[1])
            except ValueError:
                y = -1
            with self.lock:
                self.scrolls.append((self.served, y, time.monotonic()))
            return b"", "text/plain"
        if path == "/page":
            with self.lock:
                self.served += 1
                first = self.served == 1
            return self.page(first).encode(), "text/html; charset=utf-8"
        return None

    def url(self):
        return f"http://{self.host}:{self.port}/page"

    def page(self, first):
        paragraphs = "".join(f"<p>Paragraph {i} of site {self.number}: some ordinary text to lay out.</p>"
                             for i in range(200))
        scroll = "addEventListener('load', function () { scrollTo(0, 1500); });" if first else ""
        return (f"<!doctype html><title>Bench site {self.number:03d}</title>"
                f"<body style='font: 16px sans-serif'><h1>Bench site {self.number:03d}</h1>{paragraphs}"
                "<script>var last = -1; setInterval(function () { var y = Math.round(scrollY);"
                " if (y !== last) { last = y; fetch('/scroll?y=' + y); } }, 100);" + scroll + "</script></body>")

    def shown_since(self, copies):
        with self.lock:
            return [t for served, y, t in self.scrolls if served > copies and y == 1500]


def process_tree(root):
    children, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            if fields[0] == "Z":
                continue
            children.setdefault(int(fields[1]), []).append(int(entry))
            names[int(entry)] = name
        except (OSError, ValueError, IndexError):
            continue
    found, stack = [root], [root]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return [(pid, names.get(pid, "")) for pid in found]


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(root):
    tree = process_tree(root)
    web = sum(1 for _, name in tree if name.startswith("WebKitWebProces"))
    total = sum(pss_kib(pid) for pid, _ in tree)
    return web, total / 1024.0


def environment(home):
    env = dict(os.environ)
    env["OMBREL_DETAIL_LOG"] = "1"  # the run is read from the program's detailed log
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
    })
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    return env


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class Log:
    def __init__(self, process, path):
        self.lines = []
        self.lock = threading.Lock()
        self.path = path
        threading.Thread(target=self.drain, args=(process,), daemon=True).start()

    def drain(self, process):
        with open(self.path, "wb") as out:
            for line in process.stderr:
                # Each line as read, after the bench's own clock, so a run kept with
                # --keep shows where a step's time went.
                out.write(f"{time.monotonic():.3f} ".encode() + line)
                with self.lock:
                    self.lines.append(line.decode("utf-8", "replace"))

    def count(self, text):
        with self.lock:
            return sum(1 for line in self.lines if text in line)


class TurnProbe:
    """Main-loop latency through D-Bus round trips, less the bus's own answer time."""

    def __init__(self, env):
        self.env = env
        self.samples = []
        self.stop = threading.Event()
        self.phase = "start"
        self.baseline = self.median_call(["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                          "--method", "org.freedesktop.DBus.GetId"], 10)
        threading.Thread(target=self.run, daemon=True).start()

    def call(self, args):
        started = time.monotonic()
        done = subprocess.run(["gdbus", "call", "--session", "--timeout", "20"] + args, env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return (time.monotonic() - started) * 1000.0 if done.returncode == 0 else None

    def median_call(self, args, n):
        values = [v for v in (self.call(args) for _ in range(n)) if v is not None]
        return statistics.median(values) if values else 0.0

    def run(self):
        target = ["--dest", APP_ID, "--object-path", "/" + APP_ID.replace(".", "/"), "--method", "org.gtk.Actions.List"]
        while not self.stop.is_set():
            value = self.call(target)
            if value is not None:
                self.samples.append((self.phase, max(0.0, value - self.baseline)))
            self.stop.wait(0.25)

    def summary(self, phase=None):
        values = sorted(v for p, v in self.samples if phase is None or p == phase)
        if not values:
            return "no samples"
        p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
        over = sum(1 for v in values if v > 100)
        return (f"{len(values)} samples: median {statistics.median(values):.1f} ms, 99th percentile {p99:.1f} ms, "
                f"longest {values[-1]:.1f} ms, {over} over 100 ms (baseline bus call {self.baseline:.1f} ms)")


# What the program writes when it draws its windows with Cairo, the toolkit's GL off
# (a display without hardware GL, as under Xvfb).
CAIRO_MARKER = "Windows are drawn with Cairo"


def floor_run(program, site, drawn_with_cairo):
    """The bare window's processes and PSS with one page, and its times to show the page
    again in a new view, scrolled where it was; drawn as the program drew (with Cairo,
    the toolkit's GL off and the engine told so, when the program did)."""
    home = tempfile.mkdtemp(prefix="ombrel-memory-floor-")
    env = environment(home)
    if drawn_with_cairo:
        env.update({"GDK_DEBUG": "gl-disable", "GSK_RENDERER": "cairo", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
    process = subprocess.Popen([program, site.url()], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    log = Log(process, os.path.join(home, "run.log"))
    wait_for(lambda: log.count("First page painted") > 0, 60)
    time.sleep(3)
    web, pss = measure(process.pid)
    again = []
    for _ in range(5):
        served = site.served
        started = time.monotonic()
        process.stdin.write(b"again\n")
        process.stdin.flush()
        if wait_for(lambda: site.shown_since(served), 30):
            again.append(site.shown_since(served)[0] - started)
        time.sleep(1)
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()
    shutil.rmtree(home, ignore_errors=True)
    return web, pss, (statistics.median(again) if again else None)


def database_counts(home, url):
    """What a new filing or a new visit would change in the map's database: the live
    pages and site nodes, the live pages at `url`, and the visits in the ledger."""
    files = glob.glob(os.path.join(home, "**", "ombrel.db"), recursive=True)
    if not files:
        return None
    connection = sqlite3.connect(f"file:{files[0]}?mode=ro", uri=True, timeout=10)
    try:
        one = lambda sql, *args: connection.execute(sql, args).fetchone()[0]
        return {
            "pages": one("SELECT COUNT(*) FROM pages WHERE deleted_at IS NULL"),
            "site_nodes": one("SELECT COUNT(*) FROM site_nodes WHERE deleted_at IS NULL"),
            "site 1 pages": one("SELECT COUNT(*) FROM pages WHERE deleted_at IS NULL AND url = ?", url),
            "navigation_history": one("SELECT COUNT(*) FROM navigation_history"),
        }
    finally:
        connection.close()


def key(env, keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], env=env)


def show_site_1_again(env, home, log, site):
    """Site 1 reached through the map search and the historical card, as a user reaches
    a site of a topic the open-topic cap closed. Returns the seconds from the Return
    that brings its topic back to its page shown at its scroll position, and what the
    run checked on the way."""
    result = {"seconds": None, "from_cache": False, "filed": None, "visits": None, "reached": False}
    before = database_counts(home, site.url())
    pushed = log.count("Pushed to navigation history")
    restored = log.count("Hot-restore: applying interactionState")
    selected = log.count("Mindmap search result selected")
    past = log.count("Going back in time for a deleted search result")
    key(env, "ctrl+space")
    time.sleep(1.0)
    subprocess.run(["xdotool", "type", "--delay", "40", "Bench site 001"], env=env)
    # The rows come a moment after the typing stops; Return chooses the best one.
    for _ in range(20):
        time.sleep(0.5)
        key(env, "Return")
        if wait_for(lambda: log.count("Mindmap search result selected") > selected, 1.5):
            break
    if not wait_for(lambda: log.count("Going back in time for a deleted search result") > past, 10):
        print("the map search did not offer site 1's closed page", flush=True)
        return result
    time.sleep(1.0)  # the card fades in and takes the focus
    if os.environ.get("OMBREL_BENCH_SHOT"):
        subprocess.run(["import", "-window", "root", os.environ["OMBREL_BENCH_SHOT"]], env=env)
    served = site.served
    started = time.monotonic()
    print(f"(bringing site 1 back: Return at {started:.3f} on the run log's clock)", flush=True)
    key(env, "Return")
    if wait_for(lambda: site.shown_since(served), 30):
        result["seconds"] = site.shown_since(served)[0] - started
        result["reached"] = True
    result["from_cache"] = log.count("Hot-restore: applying interactionState") > restored
    time.sleep(3)  # the store writes whatever the step filed
    after = database_counts(home, site.url())
    if before and after:
        # Bringing the topic back copies its records under fresh ids (the closed ones
        # stay as history) and the cap closes the oldest open topic: the live counts
        # stay, and site 1 is filed once.
        result["filed"] = {"live pages": after["pages"] - before["pages"],
                           "live site nodes": after["site_nodes"] - before["site_nodes"],
                           "live pages of site 1": after["site 1 pages"]}
        result["visits"] = after["navigation_history"] - before["navigation_history"]
    result["pushed"] = log.count("Pushed to navigation history") - pushed
    return result


def start_perf(pid):
    """Records the program's main thread (its thread id is the process id)."""
    if not os.environ.get("OMBREL_BENCH_PERF"):
        return None
    return subprocess.Popen(["perf", "record", "-F", "250", "--call-graph", "dwarf,32768", "-t", str(pid), "-o",
                             os.path.join(tempfile.gettempdir(), "ombrel-memory-main.perf")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--interval", type=float, default=0.5)
    parser.add_argument("--keep", action="store_true", help="keep the profile folder")
    parser.add_argument("--sites", type=int, default=SITES, help="fewer sites for a quick look")
    args = parser.parse_args()

    sites = [Site(n) for n in range(1, args.sites + 1)]

    home = tempfile.mkdtemp(prefix="ombrel-memory-")
    env = environment(home)
    defaults = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "defaults.json")
    os.makedirs(os.path.dirname(defaults), exist_ok=True)
    with open(defaults, "w") as f:
        # Closed pages are searched too, so the map search finds a topic the cap closed.
        json.dump({"SuppressDefaultBrowserPrompt": True, "settings.search.searchDeletedPages": True}, f)
    process = subprocess.Popen([args.program, sites[0].url()], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, start_new_session=True)
    log = Log(process, os.path.join(home, "run.log"))
    rows = []
    try:
        if not wait_for(lambda: log.count("First page painted") > 0, 120):
            sys.exit("the program did not paint its first page")
        probe = TurnProbe(env)
        probe.phase = "browsing"
        perf = start_perf(process.pid)
        wait_for(lambda: sites[0].shown_since(0), 30)

        def visits():
            return log.count("Pushed to navigation history")

        for n in range(2, args.sites + 1):
            started = time.monotonic()
            subprocess.Popen([args.program, sites[n - 1].url()], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
            if n in (10, 50, 100) or n == args.sites:
                # The addresses handed in wait their turn: measure once n are filed.
                if not wait_for(lambda: visits() >= n and sites[n - 1].served > 0, 300):
                    print(f"only {visits()} visits filed of {n}", flush=True)
                web, pss = measure(process.pid)
                rows.append((n, web, pss))
                print(f"after {n:3d} sites: {web:3d} web processes, PSS {pss:7.1f} MiB", flush=True)
            time.sleep(max(0.0, args.interval - (time.monotonic() - started)))
        time.sleep(5)
        web, pss = measure(process.pid)
        rows.append((f"{args.sites} (5 s later)", web, pss))
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait()

        probe.phase = "site 1"
        again = show_site_1_again(env, home, log, sites[0])

        # Back, step by step, as far as Back goes (the open-topic cap closes the oldest
        # topics, whose visits Back skips).
        probe.phase = "back"
        steps = []
        while True:
            served = {s.number: s.served for s in sites}
            moved = log.count("map=1) - completed")
            stuck = log.count("Cannot go back")
            started = time.monotonic()
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+bracketleft"], env=env)
            if not wait_for(lambda: log.count("map=1) - completed") > moved or log.count("Cannot go back") > stuck, 30):
                print("a Back step did not complete", flush=True)
                break
            if log.count("Cannot go back") > stuck:
                break
            restored = [s for s in sites if s.served > served[s.number]]
            for site in restored:
                wait_for(lambda: site.shown_since(served[site.number]), 10)
                times = site.shown_since(served[site.number])
                steps.append((site.number, (times[0] - started) if times else None))
        restore_times = sorted(t for _, t in steps if t is not None)
        closed = log.count("auto-closing oldest unpinned topic")
        probe.stop.set()
        drawn_with_cairo = log.count(CAIRO_MARKER) > 0
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        # The floor, once the program is gone, drawn the way the program drew.
        floor_web, floor_pss, floor_again = floor_run(args.floor, sites[0], drawn_with_cairo)

        print()
        print("| | web processes | PSS (MiB) |")
        print("|---|---|---|")
        drawn = "Cairo, as the program drew" if drawn_with_cairo else "the toolkit's renderer, as the program drew"
        print(f"| bare WebKitGTK view, one page ({drawn}) | {floor_web} | {floor_pss:.0f} |")
        for n, web, pss in rows:
            print(f"| browser after {n} sites | {web} | {pss:.0f} |".replace(" (5 s later) sites", " sites, 5 s later"))
        print()
        floor_text = f"{floor_again:.2f} s" if floor_again is not None else "not measured"
        if again["seconds"] is not None:
            print(f"Site 1 shown again (page and scroll position) {again['seconds']:.2f} s after the Return that"
                  f" brings its topic back from the map search (floor: a new bare view loading and scrolling it,"
                  f" {floor_text}); restored from the page-state cache: {'yes' if again['from_cache'] else 'NO'};"
                  f" filing (change in live pages and site nodes, live pages of site 1): {again['filed']};"
                  f" new ledger entries: {again['visits']} (the user's step there, which Back undoes)"
                  f" (visits pushed: {again['pushed'] if 'pushed' in again else '?'});"
                  f" {closed} topics closed by the open-topic cap before")
        else:
            print(f"Site 1 was not shown again through the map search ({closed} topics closed by the open-topic cap;"
                  f" floor {floor_text})")
        if restore_times:
            print(f"{len(restore_times)} sites brought back from saved state by Back: median"
                  f" {statistics.median(restore_times):.2f} s, longest {restore_times[-1]:.2f} s (floor {floor_text})")
        else:
            print("No site brought back from saved state by Back")
        print(f"Released web views: {log.count('past the bound of')}")
        print(f"Main-loop turns while browsing: {probe.summary('browsing')}")
        print(f"Main-loop turns while bringing site 1 back: {probe.summary('site 1')}")
        print(f"Main-loop turns while stepping back: {probe.summary('back')}")
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        if args.keep:
            print(f"profile kept in {home}")
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
