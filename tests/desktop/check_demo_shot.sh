#!/usr/bin/env bash
# Runs scripts/demo --screenshot against this build and checks that it saved a picture of the connected main
# window: a PNG of about the window's size that has been painted. Exits 77 (skipped) where the virtual screen's
# tools are missing; scripts/test installs them.
#   check_demo_shot.sh SOURCE_DIR BUILD_DIR OUT.png [capstan]
set -euo pipefail
src=$1 build=$2 out=$3
program=(${4:-})

for tool in Xvfb xdotool import identify; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install xvfb, xdotool and imagemagick (scripts/test does)"
        exit 77
    fi
done

rm -f "$out"
# The demo chooses its own display; the tests' offscreen platform must not reach the program.
env -u QT_QPA_PLATFORM RAVELIN_DEMO_BUILD="$build" timeout 150 "$src/scripts/demo" "${program[@]}" --screenshot "$out"
[ -s "$out" ] || { echo "no picture at $out"; exit 1; }

[ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "$out is no PNG"; exit 1; }
read -r width height colours < <(identify -format '%w %h %k\n' "$out")
echo "$out: $width x $height, $colours colours"
# Bollard's main window starts at two thirds of the screen (a stored layout may differ, but not this much),
# Capstan's at 480 x 640.
if [ "$width" -lt 400 ] || [ "$height" -lt 300 ] || [ "$width" -gt 4000 ] || [ "$height" -gt 3000 ]; then
    echo "a picture of $width x $height is no main window"
    exit 1
fi
# A window that never painted is one colour or a few.
[ "$colours" -ge 16 ] || { echo "only $colours colours: nothing painted"; exit 1; }
