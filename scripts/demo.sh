#!/usr/bin/env bash
# Shows the whole tool working without hardware: builds it against the
# simulated interface, starts the reference update server on 127.0.0.1:5001
# with a sample firmware repository, and opens the tool. Closing the tool
# stops the server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
The tool is a desktop program, and there is no display here to show its
window on (DISPLAY and WAYLAND_DISPLAY are both empty).

Run it on a desktop session, or under a virtual X server:

    xvfb-run -a -s "-screen 0 1280x800x24" scripts/demo.sh

MSG
  exit 2
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTORVIK_BUILD_TESTS=OFF -DTORVIK_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target TorvikUpdateToolSim torvik-update-server

program() { find build/release -type f -name "$1" -perm -u+x | head -n 1; }
tool=$(program TorvikUpdateToolSim)
server=$(program torvik-update-server)

# Made afresh every time, so it always matches the server that serves it.
repository=build/demo/repository
rm -rf "$repository"
"$server" --create-sample "$repository" >/dev/null

port=5001
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port on 127.0.0.1 is already taken; stop whatever listens there and try again." >&2
  exit 1
fi

"$server" --repository "$repository" --address 127.0.0.1 --port "$port" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT

for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { echo "The update server did not start." >&2; exit 1; }
  sleep 0.1
done

echo "Update server on 127.0.0.1:$port serving $repository; opening the tool."
"$tool"
