#!/usr/bin/env python3
"""Memory growth benchmark: the first minute of a large profile, and growth per load.

Two figures of the browser process itself (its resident memory and PSS, read from
/proc), each beside its floor measured in the same run:

  first minute  40 sites, one on each loopback host 127.0.1.1 ... 127.0.1.40, handed in
                from outside one after another as soon as the program has painted its
                first page on a fresh copy of the 100,000-page profile (the position
                cache's back-fill and the rest of the start-up work still running),
                against the same 40 sites handed in to another fresh copy once it has
                settled: the back-fill done ("Migration complete") and then --settle
                seconds more. Goal: the first-minute browser within 1.1x the settled one.
  per load      300 loads across 30 sites (ten pages of each, in turn) handed in to the
                program on an empty profile; the growth of the browser process per load
                after the first 50 (a least-squares slope over a sample every 10 loads),
                beside the bare WebKitGTK view (bench/startup/) loading the same 300
                pages in one view. Goal: at most 0.05 MiB a load.

Runs under the display the script runs in (make bench runs it under Xvfb and a private
D-Bus session); the program draws as it draws there (Cairo without hardware GL), and the
bare window is drawn the same way. Every run has its own HOME and XDG folders under /tmp.
As in the start-up benchmark, the program runs with an AI key and a stand-in provider on
127.0.0.1 that answers every request at once.

Alone: python3 bench/memory_growth_bench.py --program build/ombrel
  --floor build/bench/startup/ombrel_bare_webview_window --bench build-bench/bench/ombrel_bench
  [--profile ombrel.db] [--only first-minute|per-load] [--keep]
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from memory_bench import Log, environment, process_tree, pss_kib, serve_on, wait_for  # noqa: E402
from startup_bench import (AI_KEY, AI_SETTINGS, CAIRO_MARKER, PageHandler, write_large_profile,  # noqa: E402
                           write_settings)

FIRST_MINUTE_SITES = 40
LOAD_SITES = 30
LOADS = 300
LOADS_BEFORE_SLOPE = 50
FIRST_MINUTE_GOAL = 1.1
PER_LOAD_GOAL = 0.05


class Site:
    """One site on its own loopback host; /page/<n> is its n-th page."""

    def __init__(self, number):
        self.number = number
        self.host = f"127.0.1.{number}"
        self.lock = threading.Lock()
        self.served = set()
        self.server = serve_on(self.host, self.answer)
        self.port = self.server.server_address[1]

    def answer(self, path):
        if not path.startswith("/page/"):
            return None
        page = path[len("/page/"):]
        body = self.page(page).encode()
        with self.lock:
            self.served.add(page)
        return body, "text/html; charset=utf-8"

    def url(self, page=1):
        return f"http://{self.host}:{self.port}/page/{page}"

    def was_served(self, page):
        with self.lock:
            return str(page) in self.served

    def page(self, page):
        paragraphs = "".join(f"<p>Paragraph {i} of page {page} of site {self.number}: ordinary text to lay out.</p>"
                             for i in range(150))
        return (f"<!doctype html><title>Growth site {self.number:03d} page {page}</title>"
                f"<meta name='description' content='Page {page} of growth site {self.number}'>"
                f"<body style='font: 16px sans-serif'><h1>Growth site {self.number:03d}, page {page}</h1>"
                f"{paragraphs}<a href='/page/{int(page) + 1 if page.isdigit() else 1}'>Next</a></body>")


def browser_memory(pid):
    """The browser process's own resident memory, PSS and private memory (USS), in MiB."""
    rss = private = 0
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    private += int(line.split()[1])
    except OSError:
        pass
    return rss / 1024.0, pss_kib(pid) / 1024.0, private / 1024.0


def tree_pss(pid):
    return sum(pss_kib(p) for p, _ in process_tree(pid)) / 1024.0


class Program:
    """The browser on a profile of its own, its log read as it runs."""

    def __init__(self, program, kind, profile_db, ai_url):
        self.program = program
        self.home = tempfile.mkdtemp(prefix=f"ombrel-growth-{kind}-")
        self.env = environment(self.home)
        self.env.update({"CLAUDE_API_KEY": AI_KEY, "ANTHROPIC_BASE_URL": ai_url})
        write_settings(self.env["XDG_CONFIG_HOME"], dict(AI_SETTINGS, SuppressDefaultBrowserPrompt=True))
        if profile_db:
            folder = os.path.join(self.env["XDG_DATA_HOME"], "app.ombrel.Ombrel")
            os.makedirs(folder, exist_ok=True)
            shutil.copyfile(profile_db, os.path.join(folder, "ombrel.db"))
            os.sync()
        self.process = None
        self.log = None

    def start(self, url):
        self.started = time.monotonic()
        # OMBREL_BENCH_WRAP runs the program under another (heaptrack, say): its figures
        # are then the program's own process's, found by its name.
        wrap = os.environ.get("OMBREL_BENCH_WRAP", "").split()
        self.process = subprocess.Popen(wrap + [self.program, url], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.log = Log(self.process, os.path.join(self.home, "run.log"))
        if not wait_for(lambda: self.log.count("First page painted") > 0, 300):
            raise RuntimeError(f"the program did not paint its first page (log in {self.home})")
        name = os.path.basename(self.program)[:15]
        self.pid = next((pid for pid, found in process_tree(self.process.pid) if found == name), self.process.pid)

    def visits(self):
        return self.log.count("Pushed to navigation history")

    def hand_in(self, url):
        """A link handed in from outside: a second start passes it to the running program."""
        subprocess.run([self.program, url], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)

    def open_in_turn(self, pages, interval, sample=None, every=10):
        """Hands in each (site, page) once the one before was served and filed; samples the
        process's memory after every `every` loads."""
        samples = []
        for n, (site, page) in enumerate(pages, 1):
            started = time.monotonic()
            before = self.visits()
            self.hand_in(site.url(page))
            if not wait_for(lambda: site.was_served(page) and self.visits() > before, 60):
                print(f"load {n} ({site.url(page)}) was not filed within 60 s", flush=True)
            if sample and n % every == 0:
                samples.append((n, sample()))
            time.sleep(max(0.0, interval - (time.monotonic() - started)))
        return samples

    def drawn_with_cairo(self):
        return self.log.count(CAIRO_MARKER) > 0

    def stop(self, keep):
        if self.process and self.process.poll() is None and os.environ.get("OMBREL_BENCH_INSPECT"):
            # A look inside before the end (gdb, smaps): the command gets the process id.
            subprocess.run(os.environ["OMBREL_BENCH_INSPECT"].split() + [str(self.pid)], check=False)
        if self.process and self.process.poll() is None:
            if os.environ.get("OMBREL_BENCH_WRAP"):
                # The wrapper writes what it gathered once the program has ended.
                os.kill(self.pid, signal.SIGTERM)
                try:
                    self.process.wait(120)
                except subprocess.TimeoutExpired:
                    pass
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if keep:
            print(f"profile kept in {self.home}", flush=True)
        else:
            shutil.rmtree(self.home, ignore_errors=True)


def slope(points):
    """Least-squares slope of (x, y) points."""
    if len(points) < 2:
        return None
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    den = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / den if den else None


def first_minute(args, profile, ai_url):
    sites = [Site(n) for n in range(1, FIRST_MINUTE_SITES + 1)]
    start_page = f"{ai_url}/"
    rows = {}
    for kind in ("first minute",) if args.early_only else ("first minute", "settled"):
        program = Program(args.program, kind.replace(" ", "-"), profile, ai_url)
        try:
            program.start(start_page)
            painted = time.monotonic() - program.started
            if kind == "settled":
                if not wait_for(lambda: program.log.count("CMCacheMigrationWorker: Migration complete") > 0, 600):
                    print("the back-fill did not complete within 600 s", flush=True)
                done = time.monotonic() - program.started
                time.sleep(args.settle)
                print(f"settled: back-fill done {done:.0f} s after the start, sites from {done + args.settle:.0f} s",
                      flush=True)
            before = browser_memory(program.pid)
            opened_at = time.monotonic() - program.started
            program.open_in_turn([(site, 1) for site in sites], args.interval)
            finished_at = time.monotonic() - program.started
            time.sleep(5)
            rss, pss, _ = browser_memory(program.pid)
            backfill = program.log.count("CMCacheMigrationWorker: Migration complete") > 0
            rows[kind] = {"before": before, "rss": rss, "pss": pss, "tree": tree_pss(program.pid),
                          "window": (opened_at, finished_at), "painted": painted, "backfill": backfill}
            print(f"{kind}: first page painted {painted:.1f} s; sites {opened_at:.0f}–{finished_at:.0f} s after the"
                  f" start; browser RSS {before[0]:.0f} → {rss:.0f} MiB, PSS {before[1]:.0f} → {pss:.0f} MiB;"
                  f" back-fill done by then: {'yes' if backfill else 'no'}", flush=True)
        finally:
            program.stop(args.keep)
    if args.early_only:
        return True
    early, settled = rows["first minute"], rows["settled"]
    print()
    print(f"| {FIRST_MINUTE_SITES} sites on the 100k-page profile | sites handed in (s after start) |"
          " browser RSS before → after (MiB) | browser PSS after (MiB) | all processes PSS (MiB) |")
    print("|---|---|---|---|---|")
    for kind, row in (("in the first minute", early), ("settled (floor)", settled)):
        print(f"| {kind} | {row['window'][0]:.0f}–{row['window'][1]:.0f} | {row['before'][0]:.0f} → {row['rss']:.0f}"
              f" | {row['pss']:.0f} | {row['tree']:.0f} |")
    ratio_rss = early["rss"] / settled["rss"] if settled["rss"] else None
    ratio_pss = early["pss"] / settled["pss"] if settled["pss"] else None
    missed = ratio_rss is None or ratio_rss > FIRST_MINUTE_GOAL or ratio_pss > FIRST_MINUTE_GOAL
    print(f"First minute / settled, browser process: RSS {ratio_rss:.2f}x, PSS {ratio_pss:.2f}x"
          f" (goal: within {FIRST_MINUTE_GOAL}x){'  ** OVER GOAL **' if missed else ''}", flush=True)
    return not missed


def floor_per_load(args, pages, drawn_with_cairo):
    """The bare window loading the same pages in one view, its memory sampled the same way."""
    home = tempfile.mkdtemp(prefix="ombrel-growth-floor-")
    env = environment(home)
    if drawn_with_cairo:
        env.update({"GDK_DEBUG": "gl-disable", "GSK_RENDERER": "cairo", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
    site, page = pages[0]
    process = subprocess.Popen([args.floor, site.url(page)], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    log = Log(process, os.path.join(home, "run.log"))
    samples = []
    try:
        wait_for(lambda: log.count("First page painted") > 0, 60)
        for n, (site, page) in enumerate(pages[1:], 2):
            started = time.monotonic()
            process.stdin.write(f"load {site.url(page)}\n".encode())
            process.stdin.flush()
            wait_for(lambda: site.was_served(page) and log.count("Loaded: " + site.url(page)) > 0, 60)
            if n % 10 == 0:
                samples.append((n, browser_memory(process.pid)))
            time.sleep(max(0.0, args.interval - (time.monotonic() - started)))
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        shutil.rmtree(home, ignore_errors=True)
    return samples


def per_load(args, ai_url):
    sites = [Site(n) for n in range(101, 101 + LOAD_SITES)]
    # Ten pages of each site, the sites in turn: 300 loads, each a page not seen before.
    pages = [(sites[i % LOAD_SITES], 1 + i // LOAD_SITES) for i in range(LOADS)]
    program = Program(args.program, "per-load", None, ai_url)
    try:
        site, page = pages[0]
        program.start(site.url(page))
        samples = program.open_in_turn(pages[1:], args.interval, lambda: browser_memory(program.pid))
        samples = [(n + 1, memory) for n, memory in samples]  # the first page came at the start
        drawn_with_cairo = program.drawn_with_cairo()
        files = program.log.count("Pushed to navigation history")
    finally:
        program.stop(args.keep)
    floor = floor_per_load(args, pages, drawn_with_cairo)

    def figures(points):
        after = [(n, memory) for n, memory in points if n >= LOADS_BEFORE_SLOPE]
        slopes = [slope([(n, m[i]) for n, m in after]) for i in range(3)]
        return slopes, (after[0][1] if after else (0, 0, 0)), (after[-1][1] if after else (0, 0, 0))

    ours, bare = figures(samples), figures(floor)
    drawn = "Cairo, as the program drew" if drawn_with_cairo else "the toolkit's renderer, as the program drew"
    print()
    print(f"{LOADS} loads across {LOAD_SITES} sites ({files} visits filed); growth after load {LOADS_BEFORE_SLOPE}"
          f" (at load {LOADS_BEFORE_SLOPE} → {LOADS}, and MiB a load):")
    print("| | RSS (MiB) | RSS a load | PSS (MiB) | PSS a load | private (MiB) | private a load |")
    print("|---|---|---|---|---|---|---|")
    for name, (slopes, first, last) in (("browser process", ours),
                                        (f"bare WebKitGTK view ({drawn}; floor)", bare)):
        cells = " | ".join(f"{first[i]:.0f} → {last[i]:.0f} | {slopes[i] or 0:.3f}" for i in range(3))
        print(f"| {name} | {cells} |")
    ours = ours[0]
    missed = ours[0] is None or ours[0] > PER_LOAD_GOAL
    print(f"Browser process growth per load after the first {LOADS_BEFORE_SLOPE}: {ours[0] or 0:.3f} MiB"
          f" (goal: at most {PER_LOAD_GOAL}){'  ** OVER GOAL **' if missed else ''}", flush=True)
    return not missed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True, help="the bare window (ombrel_bare_webview_window)")
    parser.add_argument("--bench", help="ombrel_bench, to write the 100k-page profile")
    parser.add_argument("--profile", help="an existing 100k-page ombrel.db (as ombrel_bench --write-profile writes)")
    parser.add_argument("--only", choices=("first-minute", "per-load"))
    parser.add_argument("--interval", type=float, default=0.5, help="seconds between links handed in, at least")
    parser.add_argument("--settle", type=float, default=20.0, help="seconds after the back-fill before the sites")
    parser.add_argument("--keep", action="store_true", help="keep the profile folders")
    parser.add_argument("--early-only", action="store_true",
                        help="the first-minute run alone, no settled one (to profile it: OMBREL_BENCH_WRAP)")
    args = parser.parse_args()

    workspace = tempfile.mkdtemp(prefix="ombrel-growth-bench-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    ai_url = f"http://127.0.0.1:{server.server_address[1]}"
    ok = True
    try:
        if args.only != "per-load":
            profile = args.profile
            if not profile:
                if not args.bench:
                    parser.error("give --bench or --profile")
                profile = write_large_profile(args.bench, workspace)
            ok = first_minute(args, profile, ai_url) and ok
        if args.only != "first-minute":
            ok = per_load(args, ai_url) and ok
    finally:
        server.shutdown()
        shutil.rmtree(workspace, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
