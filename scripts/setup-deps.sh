#!/usr/bin/env bash
# Installs every Debian package Ombrel needs to build, run and test.
# Skips what is already installed; runs `apt-get update` once, only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld clang libclang-rt-dev
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libsigc++-3.0-dev
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libsecret-1-dev libpsl-dev libicu-dev libzip-dev libgeoclue-2-dev libplist-dev liblz4-dev libcld2-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libopenblas-serial-dev libopenblas-dev python3-numpy python3-scipy
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb xauth dbus dbus-x11 at-spi2-core gnome-keyring xdotool imagemagick
  # gdbus: a display test asks the running program's application object over D-Bus.
  libglib2.0-bin
  fonts-dejavu-core adwaita-icon-theme
  # The image loader that draws the SVG icons sites declare (gdk-pixbuf's, through librsvg).
  librsvg2-common
  # The import's tests read a profile while Firefox ESR holds it open.
  firefox-esr
  # The benchmarks' floors: the share file's entries deflated by zip, and the sqlite3
  # shell's own pass over a database (the import reader's and the start-up bench's).
  zip unzip sqlite3 python3
)

# Node and npm run the MCP SDK's own client in the tests (tests/mcp-client). A Node
# already installed from elsewhere (with its own npm) is used as it is.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

# A folder's npm packages, at the versions its lock file pins; nothing is fetched later.
# Skipped when they were installed after the lock file last changed.
install_locked_npm() {
  local relative="$1" what="$2" folder
  folder="$(cd "$(dirname "$0")/.." && pwd)/$relative"
  shift 2
  local stamp="$folder/node_modules/.package-lock.json"
  if [ -f "$stamp" ] && [ "$stamp" -nt "$folder/package-lock.json" ]; then
    return 0
  fi
  echo "Installing $what (npm ci in $relative)"
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error "$@")
}

# The MCP SDK's own client, which the tests run against the server, and the translation
# engine (Bergamot compiled to WebAssembly) that the translator page runs.
install_npm_packages() {
  install_locked_npm tests/mcp-client "the MCP SDK client of the tests"
  install_locked_npm resources/BergamotEngine "the translation engine" --ignore-scripts
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  install_npm_packages
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_npm_packages
