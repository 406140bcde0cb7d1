#!/usr/bin/env bash
# Syntax check of a udev rules file: `udevadm verify` where udev has it,
# otherwise a check of every key, operator and quoted value.
set -euo pipefail
rules=$1
if udevadm verify --help >/dev/null 2>&1; then
  exec udevadm verify --no-summary "$rules"
fi
key='(ACTION|SUBSYSTEM|SUBSYSTEMS|DRIVERS|KERNEL|TAG|GROUP|MODE|OWNER|RUN|ATTR\{[a-z_]+\}|ATTRS\{[a-zA-Z_]+\}|ENV\{[A-Z_]+\}|SYMLINK|NAME)'
op='(==|!=|=|\+=|-=|:=)'
pair="${key}${op}\"[^\"]*\""
status=0
n=0
while IFS= read -r line || [ -n "$line" ]; do
  n=$((n + 1))
  [[ -z "$line" || "$line" =~ ^[[:space:]]*# ]] && continue
  if ! [[ "$line" =~ ^${pair}(,\ ${pair})*$ ]]; then
    echo "$rules:$n: not a valid rule: $line" >&2
    status=1
    continue
  fi
  # Match keys need a comparison, assignment keys an assignment.
  for p in $(grep -oE "${key}${op}" <<<"$line"); do
    if [[ "$p" =~ ^(ACTION|SUBSYSTEM|SUBSYSTEMS|DRIVERS|KERNEL|ATTRS\{[a-zA-Z_]+\})(=|\+=|-=|:=)$ ]]; then
      echo "$rules:$n: '$p' assigns to a match-only key" >&2; status=1
    elif [[ "$p" =~ ^(TAG|GROUP|MODE|OWNER|RUN)(==|!=)$ ]]; then
      echo "$rules:$n: '$p' compares an assignment-only key" >&2; status=1
    fi
  done
done <"$rules"
exit $status
