#!/usr/bin/env bash
# scripts/demo reads values that processes it started in the background write once they are ready: it must wait
# for them under `set -e`, however late and in however many pieces they arrive, and give up after its bound.
#   check_demo_wait.sh SOURCE_DIR
set -euo pipefail
. "$1/scripts/demo-kit/wait.sh"
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$dir"' EXIT
port='s/^PORT \([0-9][0-9]*\)$/\1/p'
failures=0

expect() { # NAME EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}

# Written after the reader has started looking, as a server that is slow to listen does.
(sleep 0.4; echo "PORT 2121" >"$dir/late") &
expect "a file that appears late" 2121 "$(wait_for_value "$dir/late" "$port" 50)"

# Other lines first, then the value in two writes: half a line must not be taken for the value.
(echo "banner" >"$dir/pieces"; printf 'PORT 21' >>"$dir/pieces"; sleep 0.4; printf '21\n' >>"$dir/pieces") &
expect "a line written in two pieces" 2121 "$(wait_for_value "$dir/pieces" "$port" 50)"

# Never written: a failure the caller can handle, after the bound, not the end of the script.
start=$SECONDS
status=0
wait_for_value "$dir/never" "$port" 5 >/dev/null || status=$?
expect "a file that never appears fails" 1 "$status"
[ $((SECONDS - start)) -le 3 ] || { echo "FAILED: the bound of 5 tries took $((SECONDS - start)) s"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ]
