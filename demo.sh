#!/usr/bin/env bash
# Shows a full, successful report without an account: starts the project's fake
# service on 127.0.0.1, runs tavrolin against it, then stops the service.
# The demo's tavrolin.log is written to a fresh temporary directory.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup-deps.sh" --demo

work=$(mktemp -d)
fifo="$work/address"
mkfifo "$fifo"
node "$root/tests/fake/webkassa.js" --demo >"$fifo" &
service=$!
trap 'kill "$service" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 20 addr <"$fifo"

cd "$work"
status=0
"$root/tavrolin.sh" -addr "$addr" -login demo@example.kz -password demo-password \
    -apikey demo-api-key -cashbox SWK00032685 || status=$?
echo "(демо: журнал записан в $work/tavrolin.log)" >&2
exit "$status"
