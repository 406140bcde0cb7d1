#!/usr/bin/env bash
# Starts or stops the Linux reference update server for the Windows tests:
#   reference-server.sh start SERVER STATE [KEYS]
#                                            serves a fresh sample repository
#                                            on a free loopback port
#   reference-server.sh stop STATE
# STATE receives "port", "pid", "log" and the folder "repository". With KEYS
# (the folder of the test keys) the repository is signed by the vendor key,
# and "repository-stranger" beside it by a key the tools do not trust;
# "repository-listed", "repository-revoked" and "repository-short-lived" are
# signed by the vendor key too, with a release-key list of the root key that
# lists it, then revokes it, or lists it for one day.
set -euo pipefail
case "${1:-}" in
start)
  server=$2 state=$3 keys=${4:-}
  [ -f "$state/pid" ] && kill "$(cat "$state/pid")" 2>/dev/null || true
  rm -rf "$state"
  mkdir -p "$state"
  # The Windows tools under test read Wine's ANSI code page, which has no
  # Chinese: the sample's English notes, as in a C locale.
  LC_ALL=C "$server" --create-sample "$state/repository" >/dev/null
  if [ -n "$keys" ]; then
    LC_ALL=C "$server" --create-sample "$state/repository-stranger" >/dev/null
    "$server" sign --key "$keys/vendor-private.pem" "$state/repository" >/dev/null
    "$server" sign --key "$keys/stranger-private.pem" "$state/repository-stranger" >/dev/null
    keys_add() {
      "$server" keys --root-key "$keys/root-private.pem" add "$keys/vendor-public.pem" "$@"
    }
    for listing in listed revoked short-lived; do
      LC_ALL=C "$server" --create-sample "$state/repository-$listing" >/dev/null
    done
    keys_add "$state/repository-listed" >/dev/null
    keys_add "$state/repository-short-lived" --expires 1 >/dev/null
    vendor_id=$(keys_add "$state/repository-revoked" | sed -n 's/.* release key \([0-9A-F]\{16\}\) .*/\1/p')
    "$server" keys --root-key "$keys/root-private.pem" revoke "$vendor_id" "$state/repository-revoked" >/dev/null
    for listing in listed revoked short-lived; do
      "$server" sign --key "$keys/vendor-private.pem" "$state/repository-$listing" >/dev/null
    done
  fi
  # The log exists before the server opens it, or the first look may find none.
  : >"$state/log"
  "$server" --repository "$state/repository" --address 127.0.0.1 --port 0 >>"$state/log" 2>&1 &
  echo $! >"$state/pid"
  for _ in $(seq 1 100); do
    port=$(sed -n 's/.* serving .* on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$state/log")
    if [ -n "$port" ]; then
      echo "$port" >"$state/port"
      exit 0
    fi
    kill -0 "$(cat "$state/pid")" 2>/dev/null || break
    sleep 0.1
  done
  cat "$state/log" >&2
  echo "the reference server did not start" >&2
  exit 1
  ;;
stop)
  state=$2
  if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
  ;;
*)
  echo "usage: $0 start SERVER STATE [KEYS] | stop STATE" >&2
  exit 2
  ;;
esac
