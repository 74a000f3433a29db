#!/usr/bin/env python3
"""Start-up benchmark: cold start to the first painted page.

Starts, several times each and in turn, under the display the script runs in (make
bench runs it under Xvfb and a private D-Bus session):

  floor   a bare GTK 4 window holding one WebKitGTK view (bench/startup/)
  drawn   the same, drawn as the program draws on a display without hardware GL
          (Cairo, GTK's GL off), when the program says it does: for comparison only
  empty   the browser with an empty profile
  100k    the browser with the synthetic profile of 2,000 topics, 20,000 site nodes
          and 100,000 pages that the database benchmarks generate
  before  with --compare, another build of the browser on the empty profile: a
          before/after in the same session, interleaved (--empty-only leaves out 100k)

The browser runs as a returning user's does, with an AI key set and a provider that
answers: a stand-in for the Anthropic Messages API on the same 127.0.0.1 server
(ANTHROPIC_BASE_URL) answers every request at once with one short JSON text, and lists
the models the program asks for (--no-ai runs without a key, as before the AI was set up).

Each run gets its own temporary HOME and XDG folders and opens the same small page
served on 127.0.0.1. What a start on the user's machine finds from earlier starts of any
program is shared by the runs: the graphics driver's shader cache (Mesa keeps the
software renderer's compiled shaders on disk), warmed by one uncounted start of each
program before the counted ones. --fresh-shader-cache gives every run an empty one, as
at the very first start after installing the system. The time of a run is from starting the process to the line it
logs when the window has painted a frame holding the finished page ("First page
painted"). Resident memory and CPU use are read from /proc 10 s after the start
(CPU over the following 2 s). Figures are medians over the runs, each beside the spread
of its runs (min / median / max); the ratios are given for the medians and for every
set of runs (the n-th run of each kind, run one after the other).
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MARKER = "First page painted"
CAIRO_MARKER = "Windows are drawn with Cairo"
APP_ID = "app.ombrel.Ombrel"
PAGE = b"""<!doctype html><html><head><title>Start-up page</title></head>
<body style="font: 16px sans-serif"><h1>Start-up page</h1><p>Served on 127.0.0.1.</p></body></html>"""


AI_KEY = "sk-ant-bench-stand-in"
AI_MODELS = ["claude-haiku-4-5-20251001", "claude-sonnet-5", "claude-opus-4-8", "claude-opus-4-7"]
# One answer to every prompt: the topic refinements (the most frequent requests of a start)
# read it as "keep the name", with keywords; the other prompts take it as text.
AI_REPLY = json.dumps({"shouldRefine": False, "semanticKeywords": "garden tools, planting",
                       "reason": "Current name is good"})
# The Anthropic API chosen, and its set-up done.
AI_SETTINGS = {"settings.ai.backend": "claude", "settings.ai.completedSetup": True}


class PageHandler(http.server.BaseHTTPRequestHandler):
    """The start-up page, and the stand-in AI provider the program is set up with."""

    protocol_version = "HTTP/1.1"
    ai_requests = 0

    def reply(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def ai_reply(self, status, value):
        self.reply(status, json.dumps(value).encode(), "application/json")

    def authorised(self):
        if self.headers.get("x-api-key") == AI_KEY:
            return True
        self.ai_reply(401, {"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}})
        return False

    def do_GET(self):
        if self.path.startswith("/v1/models"):
            PageHandler.ai_requests += 1
            if self.authorised():
                self.ai_reply(200, {"data": [{"id": m, "type": "model"} for m in AI_MODELS], "has_more": False,
                                    "last_id": AI_MODELS[-1]})
            return
        self.reply(200, PAGE, "text/html; charset=utf-8")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        if not self.path.startswith("/v1/messages"):
            self.reply(404, b"", "text/plain")
            return
        PageHandler.ai_requests += 1
        if self.authorised():
            self.ai_reply(200, {"id": "msg_bench", "type": "message", "role": "assistant", "model": AI_MODELS[0],
                                "content": [{"type": "text", "text": AI_REPLY}], "stop_reason": "end_turn",
                                "usage": {"input_tokens": 1, "output_tokens": 2}})

    def log_message(self, *args):
        pass


def clock_ticks():
    return os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / clock_ticks()
    except OSError:
        return None


def resident_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, stack = [], [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def write_large_profile(bench, workspace):
    """The 100k-page profile written by the benchmark program into `workspace`: its map file."""
    folder = os.path.join(workspace, "profile")
    print("Writing the 100k-page profile…", flush=True)
    subprocess.run([bench, f"--write-profile={folder}"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "ombrel.db")


def write_settings(config_home, settings):
    """Sets the program's settings (its defaults file) as the user left them."""
    folder = os.path.join(config_home, APP_ID)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "defaults.json")
    stored = {}
    if os.path.exists(path):
        with open(path) as f:
            stored = json.load(f)
    stored.update(settings)
    with open(path, "w") as f:
        json.dump(stored, f)


def run_once(kind, command, profile_db, sample_after, timeout, settle=0.0, keep_profile_in=None,
             shader_cache=None, extra_env=None, settings=None):
    home = tempfile.mkdtemp(prefix=f"ombrel-startup-{kind}-")
    env = dict(os.environ)
    env.update(extra_env or {})
    # The shader cache is Mesa's, under the cache folder unless it is given its own.
    env["MESA_SHADER_CACHE_DIR"] = shader_cache or os.path.join(home, ".cache")
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local/state"),
    })
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    if profile_db and os.path.isdir(profile_db):
        # A profile as an earlier start left it: its data and settings folders.
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            shutil.copytree(os.path.join(profile_db, key), env[key], dirs_exist_ok=True)
    elif profile_db:
        folder = os.path.join(env["XDG_DATA_HOME"], APP_ID)
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(profile_db, os.path.join(folder, "ombrel.db"))
    if settings:
        write_settings(env["XDG_CONFIG_HOME"], settings)
    if profile_db:
        # The copy is on the disk before the start, as an earlier run left its profile: a
        # start does not follow hundreds of megabytes of writes still being flushed.
        os.sync()
    log_path = os.path.join(home, "run.log")
    painted = threading.Event()
    result = {"seconds": None}

    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)

    def drain():
        with open(log_path, "wb") as log:
            for line in process.stderr:
                if not painted.is_set() and MARKER.encode() in line:
                    result["seconds"] = time.monotonic() - started
                    painted.set()
                log.write(b"%8.3f " % (time.monotonic() - started) + line)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    painted.wait(timeout)
    figures = {"seconds": result["seconds"], "rss": None, "tree_rss": None, "cpu": None, "log": log_path}
    if sample_after and process.poll() is None:
        remaining = sample_after - (time.monotonic() - started)
        if remaining > 0:
            time.sleep(remaining)
        before, t0 = cpu_seconds(process.pid), time.monotonic()
        if os.environ.get("OMBREL_BENCH_PERF"):
            # Where the CPU time of the window goes: perf report -i /tmp/ombrel-startup-<kind>.perf
            subprocess.run(["perf", "record", "-g", "-p", str(process.pid), "-o",
                            os.path.join(tempfile.gettempdir(), f"ombrel-startup-{kind}.perf"), "--", "sleep", "2"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        else:
            time.sleep(2.0)
        after, t1 = cpu_seconds(process.pid), time.monotonic()
        if before is not None and after is not None:
            figures["cpu"] = 100.0 * (after - before) / (t1 - t0)
        figures["rss"] = resident_mib(process.pid)
        tree = [process.pid] + descendants(process.pid)
        sizes = [resident_mib(p) for p in tree]
        figures["tree_rss"] = sum(s for s in sizes if s)
    if settle and process.poll() is None:
        remaining = settle - (time.monotonic() - started)
        if remaining > 0:
            time.sleep(remaining)
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(15)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    reader.join(5)
    if keep_profile_in:
        # Quitting wrote what was pending; the profile is kept as the program left it.
        folder = os.path.join(env["XDG_DATA_HOME"], APP_ID)
        subprocess.run(["sqlite3", os.path.join(folder, "ombrel.db"), "PRAGMA wal_checkpoint(TRUNCATE);"],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            shutil.copytree(env[key], os.path.join(keep_profile_in, key), dirs_exist_ok=True)
    if not os.environ.get("OMBREL_BENCH_KEEP"):
        kept = os.path.join(tempfile.gettempdir(), f"ombrel-startup-last-{kind}.log")
        shutil.copyfile(log_path, kept)
        figures["log"] = kept
        shutil.rmtree(home, ignore_errors=True)
    return figures


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, unit, digits=2):
    return "—" if value is None else f"{value:.{digits}f} {unit}"


def spread(values, digits=2):
    """min / median / max of the runs that have a figure."""
    values = sorted(v for v in values if v is not None)
    if not values:
        return "—"
    return " / ".join(f"{v:.{digits}f}" for v in (values[0], statistics.median(values), values[-1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the browser (build/ombrel)")
    parser.add_argument("--floor", required=True, help="the bare window (ombrel_bare_webview_window)")
    parser.add_argument("--bench", help="ombrel_bench, to write the 100k-page profile")
    parser.add_argument("--profile", help="an existing ombrel.db to use as the 100k-page profile")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sample-after", type=float, default=10.0, help="seconds; 0 skips memory and CPU")
    parser.add_argument("--timeout", type=float, default=90.0)
    parser.add_argument("--settle", type=float, default=30.0,
                        help="seconds the uncounted first start of the 100k profile runs before quitting")
    parser.add_argument("--no-ai", action="store_true",
                        help="no AI key and no provider (a user who has not set up the AI)")
    parser.add_argument("--fresh-shader-cache", action="store_true",
                        help="an empty shader cache for every run (the first start after installing)")
    parser.add_argument("--empty-only", action="store_true",
                        help="no 100k-page profile: the bare window and the empty profile only")
    parser.add_argument("--compare", metavar="PROGRAM",
                        help="another build of the browser, started on the empty profile in each set of runs "
                             "beside --program (kind 'before'), for a before/after in the same session")
    args = parser.parse_args()

    workspace = tempfile.mkdtemp(prefix="ombrel-startup-bench-")
    shader_cache = None if args.fresh_shader_cache else os.path.join(workspace, "shader-cache")
    try:
        profile = args.profile
        if not profile and not args.empty_only:
            if not args.bench:
                parser.error("give --bench or --profile")
            profile = write_large_profile(args.bench, workspace)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        # A returning user has the AI set up: a key, and a provider that answers.
        ai_env = {} if args.no_ai else {"CLAUDE_API_KEY": AI_KEY, "ANTHROPIC_BASE_URL": url.rstrip("/")}
        ai_settings = None if args.no_ai else AI_SETTINGS

        if args.empty_only:
            # Not counted: it tells how the program draws here.
            first = run_once("empty-first", [args.program, url], None, 0, args.timeout, shader_cache=shader_cache,
                             extra_env=ai_env, settings=ai_settings)
        else:
            # The generated rows lack what the program stores about a map the first time
            # it opens it (summaries, the refinement queue): one start, not counted, brings
            # the profile to the state every later start finds. Its figures are shown.
            first = run_once("100k-first", [args.program, url], profile, args.sample_after, args.timeout,
                             settle=args.settle, keep_profile_in=os.path.join(workspace, "opened"),
                             shader_cache=shader_cache, extra_env=ai_env, settings=ai_settings)
            print(f"first start of the 100k profile (not counted): first painted page {fmt(first['seconds'], 's')}, "
                  f"RSS {fmt(first['rss'], 'MiB', 0)}, CPU {fmt(first['cpu'], '%', 1)}", flush=True)
            profile = os.path.join(workspace, "opened")
        # Without hardware GL the program draws with Cairo and turns GTK's GL off; the
        # bare window then also runs drawn that way, for comparison (not a floor).
        with open(first["log"], errors="replace") as log:
            drawn_with_cairo = any(CAIRO_MARKER in line for line in log)

        kinds = [
            ("floor", [args.floor, url], None, None),
            ("empty", [args.program, url], None, ai_env),
        ]
        if not args.empty_only:
            kinds.append(("100k", [args.program, url], profile, ai_env))
        if args.compare:
            kinds.append(("before", [args.compare, url], None, ai_env))
        settings_of = {"empty": ai_settings, "100k": ai_settings, "before": ai_settings}
        if drawn_with_cairo:
            kinds.insert(1, ("drawn", [args.floor, url], None, {"GDK_DEBUG": "gl-disable", "GSK_RENDERER": "cairo"}))
        if shader_cache:
            # Uncounted starts that leave each program's shaders in the cache, as any start
            # after the first finds them.
            for kind, command, db, extra in kinds:
                if kind != "100k":
                    run_once(f"{kind}-warm", command, db, 0, args.timeout, shader_cache=shader_cache, extra_env=extra,
                             settings=settings_of.get(kind))
            print("Shader cache: shared by the runs, warmed by an uncounted start of each program", flush=True)
        else:
            print("Shader cache: empty at every run (--fresh-shader-cache)", flush=True)
        results = {kind: [] for kind, _, _, _ in kinds}
        for run in range(args.runs):
            for kind, command, db, extra in kinds:
                figures = run_once(kind, command, db, args.sample_after, args.timeout, shader_cache=shader_cache,
                                   extra_env=extra, settings=settings_of.get(kind))
                results[kind].append(figures)
                print(f"run {run + 1} {kind:>5}: first painted page {fmt(figures['seconds'], 's')}, "
                      f"RSS {fmt(figures['rss'], 'MiB', 0)} (with web processes {fmt(figures['tree_rss'], 'MiB', 0)}), "
                      f"CPU {fmt(figures['cpu'], '%', 1)}", flush=True)
                if figures["seconds"] is None:
                    print(f"   no '{MARKER}' line; log: {figures['log']}", flush=True)
        server.shutdown()
        print("AI: " + ("none (--no-ai)" if args.no_ai else
                        f"key set, the stand-in provider answered {PageHandler.ai_requests} requests in all"))

        med = {kind: {key: median([r[key] for r in runs]) for key in ("seconds", "rss", "tree_rss", "cpu")}
               for kind, runs in results.items()}
        print(f"\nMedians over {args.runs} runs (memory and CPU {args.sample_after:.0f} s after start):")
        print(f"{'':>6} {'first painted page':>19} {'RSS':>10} {'RSS with web processes':>23} {'CPU':>7}"
              f"   first painted page, min / median / max")
        for kind in results:
            m = med[kind]
            print(f"{kind:>6} {fmt(m['seconds'], 's'):>19} {fmt(m['rss'], 'MiB', 0):>10} "
                  f"{fmt(m['tree_rss'], 'MiB', 0):>23} {fmt(m['cpu'], '%', 1):>7}"
                  f"   {spread([r['seconds'] for r in results[kind]])} s")
        ok = True

        def ratio(a, b, target, label):
            nonlocal ok
            if a is None or b is None or b <= 0:
                print(f"{label}: —")
                ok = False
                return
            r = a / b
            over = r > target
            ok = ok and not over
            print(f"{label}: {r:.2f}x (target: within {target}x){'  ** OVER TARGET **' if over else ''}")

        print()
        if "100k" in med:
            ratio(med["100k"]["seconds"], med["empty"]["seconds"], 1.1,
                  "Start with 100k pages / start with an empty profile")
        ratio(med["empty"]["seconds"], med["floor"]["seconds"], 1.05, "Start with an empty profile / bare window")

        def per_set(a, b):
            ratios = [x["seconds"] / y["seconds"] for x, y in zip(results[a], results[b])
                      if x["seconds"] and y["seconds"]]
            return spread(ratios) + "x" if ratios else "—"

        print(f"  in each set of runs, min / median / max: "
              + (f"100k / empty {per_set('100k', 'empty')}, " if "100k" in med else "")
              + f"empty / bare window {per_set('empty', 'floor')}")
        if "before" in med:
            print(f"  --compare: the other build (before) / bare window {per_set('before', 'floor')}, "
                  f"this build / the other {per_set('empty', 'before')} in each set; medians "
                  f"{fmt(med['before']['seconds'], 's')} before, {fmt(med['empty']['seconds'], 's')} now")
        if "drawn" in med and med["drawn"]["seconds"] and med["empty"]["seconds"]:
            print(f"  (the bare window drawn as the program draws here, Cairo and GTK's GL off: "
                  f"{fmt(med['drawn']['seconds'], 's')}; the empty profile is "
                  f"{med['empty']['seconds'] / med['drawn']['seconds']:.2f}x that)")
        if "100k" in med and med["100k"]["rss"] is not None and med["empty"]["rss"] is not None:
            extra = med["100k"]["rss"] - med["empty"]["rss"]
            print(f"Resident memory of 100k pages over an empty profile: {extra:+.0f} MiB (target: within +250 MiB)"
                  f"{'  ** OVER TARGET **' if extra > 250 else ''}")
        for kind in ("empty", "100k"):
            cpu = med[kind]["cpu"] if kind in med else None
            if cpu is not None:
                print(f"CPU {args.sample_after:.0f} s after start, {kind}: {cpu:.1f}% (target: below 2%)"
                      f"{'  ** OVER TARGET **' if cpu >= 2.0 else ''}")
        return 0
    finally:
        shutil.rmtree(workspace, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
