#!/usr/bin/env bash
# Makes data/brand/BrandFont.woff2.b64.inc: the letters of the word "Ombrel" from League
# Spartan Bold (SIL Open Font License 1.1, Debian's fonts-league-spartan), as a WOFF2
# file in base64, which the program's own documents carry inline for their brand name.
# Run it only to change the letters; the build uses the file as it is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_or_not() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
font=/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Bold.otf
if [ ! -f "$font" ] || ! /usr/bin/python3 -c 'import fontTools, brotli' 2>/dev/null; then
  sudo_or_not apt-get install -y fonts-league-spartan python3-fonttools python3-brotli
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m fontTools.subset "$font" --text="Ombrel" --flavor=woff2 --layout-features=kern \
  --no-hinting --desubroutinize --name-IDs='*' --output-file="$work/brand.woff2"
{
  printf 'R"OMBRELFONT('
  base64 -w0 "$work/brand.woff2"
  printf ')OMBRELFONT"\n'
} > data/brand/BrandFont.woff2.b64.inc
echo "data/brand/BrandFont.woff2.b64.inc: $(stat -c %s "$work/brand.woff2") bytes of font"
