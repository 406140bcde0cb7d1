#!/usr/bin/env bash
# Takes the picture of the native dialog under Wine for the README: the
# simulated tool after the catalogue and a device readout, against the
# reference server serving the sample repository, in a Wine desktop on a
# virtual X server.
#   scripts/screenshot-windows.sh SERVER [build/windows] [docs/screenshot-windows.png]
# SERVER is the Linux torvik-update-server. Wine runs in a Chinese locale, as
# a user in China would: its ANSI code page, which the default build reads
# the server's texts in, is then 936, and the tool writes the sample's
# release notes in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=$(realpath "${1:?usage: $0 path/to/torvik-update-server [build/windows] [out.png]}")
build=$(realpath "${2:-$root/build/windows}")
out=$(realpath -m "${3:-$root/docs/screenshot-windows.png}")
program="$build/tools/torvik_sample_dialog.exe"
[ -f "$program" ] || { echo "no $program: build the Windows programs first (README)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/shoot.sh" <<SHOOT
set -euo pipefail
# A prefix of its own: the tests' prefix keeps its locale.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=(env LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64)
"\${wine[@]}" wineboot --init >/dev/null 2>&1 || true
"\${wine[@]}" reg add 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v SimSun /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
"\${wine[@]}" "$program" --create-sample 'Z:${work//\//\\}\\repository' >/dev/null 2>&1
LC_ALL=C "$server" --repository "$work/repository" --address 127.0.0.1 --port 0 >"$work/server.log" 2>&1 &
server_pid=\$!
trap 'kill \$server_pid 2>/dev/null || true' EXIT
port=
for _ in \$(seq 1 100); do
  port=\$(sed -n 's/.* serving .* on 127\\.0\\.0\\.1:\\([0-9][0-9]*\\).*/\\1/p' "$work/server.log")
  [ -n "\$port" ] && break
  sleep 0.1
done
[ -n "\$port" ] || { cat "$work/server.log" >&2; exit 1; }
# A Wine desktop draws the window's frame and caption.
"\${wine[@]}" explorer /desktop=Torvik,900x720 "$program" "\$port" >/dev/null 2>&1 &
for _ in \$(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q 'Torvik' && break
  sleep 0.2
done
# The catalogue and the readout (the simulated unit's resets take a few seconds).
for _ in \$(seq 1 60); do
  grep -q 'kind 0x05' "$work/server.log" && break
  sleep 0.5
done
sleep 8
import -window root "$work/desktop.png"
wineserver -k 2>/dev/null || true
SHOOT
xvfb-run -a -s "-screen 0 900x720x24" bash "$work/shoot.sh"
# Only the dialog: cut away the desktop around it.
convert "$work/desktop.png" -fuzz 2% -trim +repage "$out"
echo "$out"
