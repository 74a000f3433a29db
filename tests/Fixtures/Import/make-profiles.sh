#!/usr/bin/env bash
# Makes the import tests' browser profiles with Debian's own browsers (firefox-esr,
# chromium), run headless in a throw-away home, and copies the small files the readers
# read into this folder. Run it again only to refresh the checked-in files:
#   apt-get install -y firefox-esr chromium curl python3 && tests/Fixtures/Import/make-profiles.sh
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
policy_dir=/usr/lib/firefox-esr/distribution
policy="$policy_dir/policies.json"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -f "$policy"
  rm -rf "$work"
}
trap cleanup EXIT

# The pages both browsers visit, on a local server.
mkdir -p "$work/site"
for name in alpha beta gamma; do
  printf '<!doctype html><title>Page %s</title><p>%s</p>\n' "$name" "$name" > "$work/site/$name.html"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
server_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -sf "$base/alpha.html" >/dev/null && break; sleep 0.1; done

# ---- Firefox ESR: bookmarks from an enterprise policy, then visits ----------------------
# Public addresses, this machine's (127.0.0.1, localhost) and the local network's
# (192.168.x, 10.x), an address with a user name and password in it, a title of 5,000
# characters and one with a direction override, beside what is never imported.
long_title=$(python3 -c 'print("Long " * 1000, end="")')
cat > "$policy" <<JSON
{"policies": {"DisableFirefoxStudies": true, "DisableTelemetry": true,
  "DontCheckDefaultBrowser": true, "OverrideFirstRunPage": "", "NoDefaultBookmarks": false,
  "Bookmarks": [
    {"Title": "Example Toolbar", "URL": "https://example.org/toolbar", "Placement": "toolbar"},
    {"Title": "Work Docs", "URL": "https://docs.example.com/work", "Placement": "toolbar", "Folder": "Work"},
    {"Title": "Work Tracker", "URL": "https://tracker.example.com/", "Placement": "toolbar", "Folder": "Work"},
    {"Title": "Local Dashboard", "URL": "http://127.0.0.1:8080/dashboard", "Placement": "toolbar", "Folder": "Work"},
    {"Title": "Dev Server", "URL": "http://localhost:3000/", "Placement": "toolbar", "Folder": "Work"},
    {"Title": "Router", "URL": "http://192.168.1.1/", "Placement": "toolbar", "Folder": "Home Network"},
    {"Title": "NAS", "URL": "http://10.0.0.5:5000/", "Placement": "toolbar", "Folder": "Home Network"},
    {"Title": "Intranet", "URL": "https://alice:hunter2@intranet.example.com/wiki", "Placement": "toolbar",
     "Folder": "Home Network"},
    {"Title": "Menu Reading", "URL": "https://reading.example.net/article", "Placement": "menu", "Folder": "Reading"},
    {"Title": "$long_title", "URL": "https://long.example.net/", "Placement": "menu", "Folder": "Reading"},
    {"Title": "Invoice \u202egnp.exe", "URL": "https://invoice.example.net/", "Placement": "menu", "Folder": "Reading"},
    {"Title": "A Bookmarklet", "URL": "javascript:void(0)", "Placement": "menu"},
    {"Title": "A Local File", "URL": "file:///etc/hostname", "Placement": "menu"}
  ]}}
JSON
ffhome="$work/ffhome"
profile="$ffhome/.mozilla/firefox/test.default-release"
mkdir -p "$profile"
cat > "$ffhome/.mozilla/firefox/profiles.ini" <<INI
[Install3B6073811A6ABF12]
Default=test.default-release
Locked=1

[Profile0]
Name=default-release
IsRelative=1
Path=test.default-release
Default=1

[General]
StartWithLastProfile=1
Version=2
INI
# Session written every second, so a short run leaves its open tabs on disk.
cat > "$profile/user.js" <<'JS'
user_pref("browser.sessionstore.interval", 1000);
user_pref("browser.startup.page", 3);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
JS
# Open tabs: this machine's server by number and by name, the local network, the internet.
HOME="$ffhome" MOZ_HEADLESS=1 setsid firefox-esr --headless --profile "$profile" --no-remote \
  "$base/alpha.html" "http://localhost:$port/beta.html" "http://192.168.1.1/" "http://10.0.0.5:5000/" \
  "https://example.org/tab" >"$work/firefox.log" 2>&1 &
ff_pid=$!
for _ in $(seq 300); do
  [ -f "$profile/sessionstore-backups/recovery.jsonlz4" ] && \
    python3 - "$profile/places.sqlite" <<'PY' && break
import sqlite3, sys, shutil, tempfile, os
d = tempfile.mkdtemp(); c = os.path.join(d, "p.sqlite")
for s in ("", "-wal"):
    if os.path.exists(sys.argv[1] + s): shutil.copy(sys.argv[1] + s, c + s)
n = sqlite3.connect(c).execute("select count(*) from moz_places where url like 'http://localhost:%beta.html'").fetchone()[0]
sys.exit(0 if n else 1)
PY
  sleep 0.2
done
sleep 2
kill -- "-$ff_pid"; wait "$ff_pid" 2>/dev/null || true
for _ in $(seq 100); do pgrep -f "$profile" >/dev/null || break; sleep 0.1; done
rm -f "$policy"

out="$here/firefox/.mozilla/firefox"
rm -rf "$here/firefox"
mkdir -p "$out/test.default-release/sessionstore-backups"
cp "$ffhome/.mozilla/firefox/profiles.ini" "$out/"
# One file with its journal folded in: the readers get the same rows.
sqlite3 "$profile/places.sqlite" "VACUUM INTO '$work/places.sqlite'"
# Firefox's 32 KiB pages make a 1.7 MB file of a dozen rows: the same rows in 4 KiB pages.
sqlite3 "$work/places.sqlite" "PRAGMA page_size=4096; VACUUM;"
cp "$work/places.sqlite" "$out/test.default-release/places.sqlite"
for f in sessionstore-backups/recovery.jsonlz4 sessionstore.jsonlz4; do
  [ -f "$profile/$f" ] && cp "$profile/$f" "$out/test.default-release/$f"
done

# ---- Chromium: its first run imports a bookmarks file (the one Debian's initial
# preferences name, pointed at ours for the run), then visits -----------------------------
prefs=/etc/chromium/master_preferences
cp "$prefs" "$work/master_preferences.saved"
trap 'cp "$work/master_preferences.saved" "$prefs"; cleanup' EXIT
cp "$here/chromium-bookmarks.html" "$work/chromium-bookmarks.html"
python3 -c '
import json, sys
prefs = json.load(open(sys.argv[1]))
prefs["distribution"]["import_bookmarks_from_file"] = sys.argv[2]
json.dump(prefs, open(sys.argv[1], "w"), indent=2)
' "$prefs" "$work/chromium-bookmarks.html"
chhome="$work/chhome"
mkdir -p "$chhome"
# In a process group of its own, so that stopping it stops the browser, not only xvfb-run.
HOME="$chhome" setsid xvfb-run -a chromium --no-sandbox --user-data-dir="$chhome/.config/chromium" \
  --disable-gpu --force-first-run "$base/gamma.html" >"$work/chromium.log" 2>&1 &
ch_pid=$!
chdir="$chhome/.config/chromium/Default"
for _ in $(seq 300); do
  if [ -f "$chdir/Bookmarks" ] && [ -f "$chdir/History" ]; then
    cp "$chdir/History" "$work/History.probe"
    [ "$(sqlite3 "$work/History.probe" "select count(*) from urls where url like '%gamma.html'" 2>/dev/null || echo 0)" != 0 ] && break
  fi
  sleep 0.2
done
sleep 2
kill -- "-$ch_pid"; wait "$ch_pid" 2>/dev/null || true
for _ in $(seq 100); do pgrep -f "$chhome" >/dev/null || break; sleep 0.1; done
cp "$work/master_preferences.saved" "$prefs"

outc="$here/chromium/.config/chromium"
rm -rf "$here/chromium"
mkdir -p "$outc/Default"
cp "$chhome/.config/chromium/Local State" "$outc/"
cp "$chdir/Bookmarks" "$outc/Default/"
sqlite3 "$chdir/History" "VACUUM INTO '$outc/Default/History'"
ls -la "$here"/firefox/.mozilla/firefox/* "$here"/chromium/.config/chromium/*
