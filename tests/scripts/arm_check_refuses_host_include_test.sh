#!/usr/bin/env bash
# tools/check-arm-syntax refuses a sketch that includes one of our PC platform's
# own helpers (platform/host/include/host/), which the board does not have, before
# it compiles anything (make test checks the real sketch itself).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root"/app/* "$scratch/"
fail() { echo "FAIL: $*"; echo "--- output:"; echo "$out"; exit 1; }

for include in '#include "host/serial_hooks.h"' '#include <host/diagnostics.h>' \
               '  #  include "../platform/host/include/host/adc_hooks.h"'; do
  cp "$root/app/setLED.h" "$scratch/setLED.h"
  sed -i "2i $include" "$scratch/setLED.h"
  status=0
  out=$(APP_DIR="$scratch" "$root/tools/check-arm-syntax" 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "$include: exit status $status, not 1"
  grep -q "includes a header of our PC platform alone" <<<"$out" || fail "$include: no reason given"
done
echo "ok"
