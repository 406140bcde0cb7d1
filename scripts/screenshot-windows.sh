#!/usr/bin/env bash
# Takes the picture of the native dialog under Wine for the README: the
# dialog with sample content, in a Wine desktop on a virtual X server.
#   scripts/screenshot-windows.sh [build/windows] [docs/screenshot-windows.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
out=$(realpath -m "${2:-$root/docs/screenshot-windows.png}")
program="$build/tools/torvik_sample_dialog.exe"
[ -f "$program" ] || { echo "no $program: build the Windows programs first (README)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/shoot.sh" <<SHOOT
set -euo pipefail
wine="$build/wine-run.sh"
"\$wine" reg add 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v SimSun /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
# A Wine desktop draws the window's frame and caption.
"\$wine" explorer /desktop=Torvik,900x720 "$program" >/dev/null 2>&1 &
for _ in \$(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q 'Torvik' && break
  sleep 0.2
done
sleep 4
import -window root "$work/desktop.png"
WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
SHOOT
xvfb-run -a -s "-screen 0 900x720x24" bash "$work/shoot.sh"
# Only the dialog: cut away the desktop around it.
convert "$work/desktop.png" -fuzz 2% -trim +repage "$out"
echo "$out"
