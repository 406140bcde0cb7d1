#!/usr/bin/env bash
# Runs a Windows test program on a virtual X server with a reference server of
# its own on loopback:
#   run-with-server.sh SERVER STATE EMULATOR PROGRAM [ARGS...]
# With TORVIK_DIALOG_KEYS set to the test keys' folder, the repository served
# is signed by the test vendor key.
# The program finds the server's folder (port, repository) in
# TORVIK_DIALOG_SERVER, and may ask for the server to go by writing a file
# "stop" there; "stopped" appears once it has gone.
set -euo pipefail
server=$1 state=$2 emulator=$3
shift 3
reference=$(cd "$(dirname "$0")/../../.." && pwd)/scripts/reference-server.sh

"$reference" start "$server" "$state" ${TORVIK_DIALOG_KEYS:+"$TORVIK_DIALOG_KEYS"}
pid=$(cat "$state/pid")
(
  while [ ! -f "$state/stop" ]; do sleep 0.05; done
  kill "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  touch "$state/stopped"
) &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true; "$reference" stop "$state"' EXIT

# Chinese texts need a face with their glyphs: Wine's fallback for the
# dialog font is SimSun, which stands in for the CJK face Debian installs.
"$emulator" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1

export TORVIK_DIALOG_SERVER="Z:$state"
xvfb-run -a -n 81 -s "-screen 0 1280x1024x24" "$emulator" "$@"
