#!/usr/bin/env python3
"""Import benchmark, from outside: the real program on the 100,000-page map.

Starts the browser under the display the script runs in (make bench runs it under Xvfb
and a private D-Bus session) with the synthetic profile of 2,000 topics and 100,000
pages and a Chromium profile of 1,000 bookmarks (20 folders of 50, ten of them named
as topics of the map) in its home, and imports them as a user
does: File → "Import from Another Browser…" (the menu's action, over D-Bus), "Into"
set to the map with the keyboard, "Check each link first" off, Import, then Create Map
on the review. It reports, from one run:

  - the time from Import to the plan on review, and from Create Map to the merge done;
  - main-loop turn times: a D-Bus call answered on the program's main loop
    (org.gtk.Actions.List) every 0.25 s, less the same call answered by the bus itself,
    while importing; beside them, the floor measured in the same run: the same probe
    while the window stands idle on the map before the import;
  - the program's resident memory (VmRSS) before, at its peak during the import (read
    every 0.1 s) and after, beside the idle window's.

Usage: import_program_bench.py --program build/ombrel --bench build-bench/bench/ombrel_bench
"""

import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memory_bench  # noqa: E402  (its probe of the main loop and its log reader)
import startup_bench  # noqa: E402  (its reading of resident memory)

APP_ID = "app.ombrel.Ombrel"
FOLDERS = 20
LINKS_PER_FOLDER = 50
GOAL_SECONDS = 10.0
GOAL_MIB = 300.0
GOAL_TURN_MS = 50.0


def chromium_profile(config_home, topic_names):
    profile = os.path.join(config_home, "chromium", "Default")
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(config_home, "chromium", "Local State"), "w") as f:
        json.dump({"profile": {"info_cache": {"Default": {"name": "Person 1"}}}}, f)
    folders = []
    for f_index in range(FOLDERS):
        children = []
        for i in range(LINKS_PER_FOLDER):
            url = f"https://imported{f_index}-{i % 10}.example/page/{i}"
            children.append({"type": "url", "name": f"Link {i}", "url": url})
        name = topic_names[f_index // 2] if f_index % 2 == 0 and f_index // 2 < len(topic_names) \
            else f"Folder {f_index}"
        folders.append({"type": "folder", "name": name, "children": children})
    with open(os.path.join(profile, "Bookmarks"), "w") as f:
        json.dump({"roots": {"bookmark_bar": {"type": "folder", "name": "Bookmarks bar", "children": folders}},
                   "version": 1}, f)


class QuickTurnProbe(memory_bench.TurnProbe):
    """The same probe, a call every 50 ms: an import's turns come and go in a second."""

    def run(self):
        target = ["--dest", APP_ID, "--object-path", "/" + APP_ID.replace(".", "/"), "--method", "org.gtk.Actions.List"]
        while not self.stop.is_set():
            value = self.call(target)
            if value is not None:
                self.samples.append((self.phase, max(0.0, value - self.baseline)))
            self.stop.wait(0.05)


class RssWatch:
    """The program's resident memory, read every 0.1 s, by phase."""

    def __init__(self, pid):
        self.pid = pid
        self.phase = "start"
        self.samples = []
        self.stop = threading.Event()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.stop.is_set():
            self.samples.append((self.phase, startup_bench.resident_mib(self.pid) or 0.0))
            self.stop.wait(0.1)

    def of(self, phase):
        return [v for p, v in self.samples if p == phase]


def live_counts(database):
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True) as db:
        topics = db.execute("SELECT COUNT(*) FROM branches WHERE map_id = 1 AND deleted_at IS NULL").fetchone()[0]
        pages = db.execute("SELECT COUNT(*) FROM pages p JOIN site_nodes s ON p.site_node_id = s.id JOIN branches b "
                           "ON s.branch_id = b.id WHERE b.map_id = 1 AND b.deleted_at IS NULL AND "
                           "s.deleted_at IS NULL AND p.deleted_at IS NULL").fetchone()[0]
    return topics, pages


def long_stretches(perf_file, count=4):
    """The main thread's longest stretches of work in a perf recording (samples less than
    3 ms apart), each with the program's functions most often on its stacks."""
    script = subprocess.run(["perf", "script", "-i", perf_file, "-F", "time,ip,sym"], capture_output=True,
                            text=True).stdout
    samples = []
    for line in script.splitlines():
        head = line.strip()
        if head.endswith(":") and head[:-1].replace(".", "", 1).isdigit():
            samples.append((float(head[:-1]), set()))
        elif samples and head:
            frame = head.split(None, 1)[-1].split("+0x")[0]
            if "ombrel::" in frame and "(inlined)" not in frame:
                samples[-1][1].add(frame[:110])
    stretches, start = [], 0
    for i in range(1, len(samples) + 1):
        if i == len(samples) or samples[i][0] - samples[i - 1][0] > 0.003:
            stretches.append((samples[i - 1][0] - samples[start][0], start, i))
            start = i
    for length, first, end in sorted(stretches, reverse=True)[:count]:
        tally = {}
        for _, frames in samples[first:end]:
            for frame in frames:
                tally[frame] = tally.get(frame, 0) + 1
        print(f"  main thread busy {length * 1000:.0f} ms ({end - first} samples):")
        for frame, n in sorted(tally.items(), key=lambda kv: -kv[1])[:6]:
            print(f"    {n:4d}  {frame}")


def keys(env, window, *names):
    for name in names:
        subprocess.run(["xdotool", "key", "--window", window, name], env=env, check=True)
        time.sleep(0.15)  # a key a moment, as typed; what follows waits for what it needs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--bench", help="ombrel_bench, to write the 100k-page profile")
    parser.add_argument("--profile", help="an existing ombrel.db to use as the 100k-page profile")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle window's floor")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder")
    parser.add_argument("--perf", metavar="FILE", help="record the program's main thread with perf while it imports, into FILE")
    args = parser.parse_args()
    workspace = tempfile.mkdtemp(prefix="ombrel-import-program-bench-")
    process = None
    try:
        profile = args.profile
        if not profile:
            if not args.bench:
                parser.error("give --bench or --profile")
            profile = startup_bench.write_large_profile(args.bench, workspace)
        home = os.path.join(workspace, "home")
        env = memory_bench.environment(home)
        env.pop("OMBREL_DETAIL_LOG", None)
        data = os.path.join(env["XDG_DATA_HOME"], APP_ID)
        os.makedirs(data, exist_ok=True)
        database = os.path.join(data, "ombrel.db")
        shutil.copyfile(profile, database)
        # One map of the 2,000 topics and 100,000 pages (the profile spreads them over five).
        with sqlite3.connect(database) as db:
            db.execute("UPDATE branches SET map_id = 1")
        settings = os.path.join(env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "defaults.json"), "w") as f:
            json.dump({"settings.ai.completedSetup": True, "SuppressDefaultBrowserPrompt": True,
                       "settings.migration.state": "completed"}, f)
        with sqlite3.connect(database) as db:
            names = [row[0] for row in db.execute("SELECT name FROM branches ORDER BY rowid LIMIT 10")]
        chromium_profile(env["XDG_CONFIG_HOME"], names)
        os.sync()
        topics_before, pages_before = live_counts(database)

        process = subprocess.Popen([args.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   start_new_session=True)
        log = memory_bench.Log(process, os.path.join(workspace, "program.log"))
        if not memory_bench.wait_for(lambda: log.count("📦 MindmapGraph: Loaded from SQLite") > 0, 180):
            print("the map did not load", file=sys.stderr)
            return 1
        memory_bench.wait_for(lambda: log.count("🚪 Start-up work after the first page") > 0, 60)
        window = ""
        memory_bench.wait_for(lambda: bool(subprocess.run(["xdotool", "search", "--pid", str(process.pid)],
                                                          env=env, capture_output=True, text=True).stdout), 60)
        window = subprocess.run(["xdotool", "search", "--pid", str(process.pid)], env=env, capture_output=True,
                                text=True).stdout.split()[-1]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        probe = QuickTurnProbe(env)
        memory = RssWatch(process.pid)
        # The floor: the window standing idle on the map.
        probe.phase = memory.phase = "idle"
        time.sleep(args.idle)

        recorder = None
        if args.perf:
            # The main thread only (its thread id is the process's), with its stacks unwound.
            recorder = subprocess.Popen(["perf", "record", "-F", "999", "--call-graph", "dwarf,32768", "-t",
                                         str(process.pid), "-o", args.perf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe.phase = memory.phase = "import"
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", "/" + APP_ID.replace(".", "/"),
                        "--method", "org.gtk.Actions.Activate", "import-from-browser", "[]", "{}"], env=env,
                       stdout=subprocess.DEVNULL, check=True)
        if not memory_bench.wait_for(lambda: log.count("📥 Import wizard: Chromium counted") > 0, 60):
            print("the wizard did not count the bookmarks", file=sys.stderr)
            return 1
        # The sources screen, by the keyboard, from its default action (Import): back past
        # Skip, the name, "Into" and "Leave out…" to "Check each link first", off ("Leave
        # out…" then off the way), "Into" the map, on to Import again.
        keys(env, window, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space")
        keys(env, window, "Tab", "space", "Down", "Return", "Tab", "Tab")
        started = time.monotonic()
        keys(env, window, "Return")
        if not memory_bench.wait_for(lambda: log.count("📥 Import prepared") > 0, 120):
            print("the import was not prepared (the keys missed?)", file=sys.stderr)
            return 1
        prepared = time.monotonic() - started
        if not memory_bench.wait_for(lambda: log.count("📥 Import wizard: the review is shown") > 0, 60):
            print("the review was not shown", file=sys.stderr)
            return 1
        # The review: Create Map, its default action.
        merging = time.monotonic()
        keys(env, window, "Return")
        if not memory_bench.wait_for(lambda: log.count("🗺️ Merged import into map 1") > 0, 600):
            print("the merge did not end", file=sys.stderr)
            return 1
        merged = time.monotonic() - merging
        time.sleep(2)  # the window's turns after the merge
        if recorder:
            recorder.send_signal(2)
            recorder.wait(60)
        probe.phase = memory.phase = "after"
        time.sleep(2)
        probe.stop.set()
        memory.stop.set()
        topics_after, pages_after = live_counts(database)

        idle = memory.of("idle")
        during = memory.of("import")
        after = memory.of("after")
        before = idle[-1] if idle else 0.0
        peak = max(during) if during else 0.0
        print(f"Importing {FOLDERS * LINKS_PER_FOLDER} bookmarks into the map of {topics_before} topics and "
              f"{pages_before} pages, in the real program")
        print(f"  prepared in {prepared:.2f} s, merged in {merged:.2f} s after Create Map; map 1 now {topics_after} "
              f"topics, {pages_after} pages")
        print(f"  main-loop turns while importing: {probe.summary('import')}")
        print(f"  floor, the idle window:          {probe.summary('idle')}")
        print(f"  resident memory: {before:.0f} MiB idle before, peak {peak:.0f} MiB (+{peak - before:.0f}) while "
              f"importing, {after[-1] if after else 0:.0f} MiB after (idle window {min(idle or [0]):.0f}–"
              f"{max(idle or [0]):.0f} MiB)")
        turns = sorted(v for p, v in probe.samples if p == "import")
        longest = turns[-1] if turns else 0.0
        met = prepared + merged <= GOAL_SECONDS and peak - before <= GOAL_MIB and longest <= GOAL_TURN_MS
        print(f"goal: <= {GOAL_SECONDS:.0f} s, +{GOAL_MIB:.0f} MiB, no turn over {GOAL_TURN_MS:.0f} ms: "
              f"{prepared + merged:.2f} s, +{peak - before:.0f} MiB, longest sampled turn {longest:.1f} ms: "
              f"{'met' if met else 'NOT met'}")
        if args.perf:
            long_stretches(args.perf)
        return 0
    finally:
        if process and process.poll() is None:
            process.terminate()
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
        if args.keep:
            print(f"kept {workspace}")
        else:
            shutil.rmtree(workspace, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
