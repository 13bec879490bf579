#!/usr/bin/env bash
# gpsd and gpspipe against `skyref-sim gps-pty`: gpsd in the foreground on the
# model's terminal, its control socket in a folder of this test's own and its
# port on 127.0.0.1 only. Takes about 5 s read-only, 10 s probing.
#
#   gps_pty_gpsd_test.sh SKYREF_SIM read-only   gpsd -b: it only listens (NMEA)
#   gps_pty_gpsd_test.sh SKYREF_SIM probing     gpsd probes and configures it as a u-blox
set -uo pipefail
sim=$1
mode=$2
for tool in gpsd gpspipe; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/install-deps installs it)"; exit 1; }
done

tmp=$(mktemp -d)
pids=()
# gpsd's shared-memory segments (NTP0..7, GPSD): those this test's gpsd made
# and nobody holds are removed after it, not ones that were there before.
shm_keys() { ipcs -m 2>/dev/null | awk '$1 ~ /^0x(4e54503[0-7]|47505344)$/ {print $1}'; }
shm_before=$(shm_keys)
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$tmp"
  ipcs -m 2>/dev/null | awk '$1 ~ /^0x(4e54503[0-7]|47505344)$/ && $6 == 0 {print $1}' | while read -r key; do
    grep -qx "$key" <<<"$shm_before" || ipcrm -M "$key" 2>/dev/null
  done
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- gps-pty said:"; cat "$tmp/pty.err" 2>/dev/null
  echo "--- gpsd said (last lines):"; tail -n 20 "$tmp/gpsd.log" 2>/dev/null
  echo "--- gpspipe read (last lines):"; tail -n 5 "$tmp/json" 2>/dev/null | cut -c1-300
  exit 1
}
# Waits at most $1 seconds for a JSON line after line $2 of gpspipe's output that matches $3.
await() {
  local deadline=$((SECONDS + $1)) from=$2 pattern=$3
  while [ $SECONDS -lt $deadline ]; do
    tail -n +"$((from + 1))" "$tmp/json" 2>/dev/null | grep -qE "$pattern" && return 0
    sleep 0.2
  done
  return 1
}
lines() { wc -l <"$tmp/json"; }

# The model, its input a pipe this test writes receiver lines into.
mkfifo "$tmp/in"
exec 3<>"$tmp/in"
"$sim" gps-pty --sats 8 --link "$tmp/gps0" <&3 >"$tmp/pty" 2>"$tmp/pty.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$tmp/pty" ] && break; sleep 0.1; done
pty=$(head -n 1 "$tmp/pty")
[ -c "$pty" ] || fail "gps-pty printed no terminal on its first line (got '$pty')"
[ "$(readlink "$tmp/gps0")" = "$pty" ] || fail "--link does not point at $pty"

# A free port on 127.0.0.1: one nothing answers on.
port=
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 40000))
  if ! (exec 4<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || fail "no free port found"

flags=(-N -n)
[ "$mode" = read-only ] && flags+=(-b)
gpsd "${flags[@]}" -F "$tmp/gpsd.sock" -S "$port" "$tmp/gps0" >"$tmp/gpsd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 4<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
stdbuf -oL gpspipe -w "127.0.0.1:$port" >"$tmp/json" 2>"$tmp/gpspipe.err" &
pids+=($!)

from=0
if [ "$mode" = probing ]; then
  # It finds a u-blox, switches it to UBX (the NMEA sentences off, NAV-PVT on)
  # and goes on from the model's UBX output.
  await 12 0 '"class":"DEVICE".*"driver":"u-blox".*"native":1' ||
    fail "gpsd did not take the model for a u-blox and switch it to UBX"
  from=$(grep -n '"driver":"u-blox".*"native":1' "$tmp/json" | head -n 1 | cut -d: -f1)
fi
await 10 "$from" '"class":"TPV".*"mode":3' || fail "gpsd reported no 3D fix (a TPV with mode 3)"
if [ "$mode" = read-only ]; then
  await 3 0 '"class":"SKY".*"uSat":8' || fail "gpsd did not report the 8 satellites in use"
  echo "gps sats 5" >&3
  at=$(lines)
  await 4 "$at" '"class":"SKY".*"uSat":5' || fail "after gps sats 5, gpsd did not report 5 satellites in use"
fi
echo "gps sats 2" >&3
at=$(lines)
await 4 "$at" '"class":"TPV".*"mode":1' || fail "after gps sats 2, gpsd still reports a fix"
echo "gps silent" >&3
echo "gps resume" >&3
at=$(lines)
await 4 "$at" '"class":"TPV"' || fail "after gps resume, gpsd reports nothing"
echo "1 passed, 0 failed"
