#!/usr/bin/env bash
# A board with --gps-port on the pseudo-terminal of `skyref-sim gps-pty`: the
# firmware against the model over a real port, in real time.
#
#   gps_port_test.sh SKYREF_SIM firmware    the seven UBX frames acknowledged, the monitor
#                                           showing the model's time and satellites, and
#                                           `gps silent` giving fault 200 (about 11 s)
#   gps_port_test.sh SKYREF_SIM unplugged   the port going away mid-run (about 7 s)
#   gps_port_test.sh SKYREF_SIM errors      ports that cannot be used, and what --gps-port
#                                           refuses (about 7 s)
set -uo pipefail
sim=$1
mode=$2
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- the run said:"; cat "$tmp/run.err" 2>/dev/null
  echo "--- gps-pty said:"; cat "$tmp/pty.err" 2>/dev/null
  exit 1
}
start_model() {
  mkfifo "$tmp/in"
  exec 3<>"$tmp/in"
  "$sim" gps-pty --sats 7 <&3 >"$tmp/pty" 2>"$tmp/pty.err" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$tmp/pty" ] && break; sleep 0.1; done
  pty=$(head -n 1 "$tmp/pty")
  [ -c "$pty" ] || fail "gps-pty gave no terminal"
}
# The UART bytes the firmware received, as one hex string.
rx_hex() { grep '"ev":"uart","dir":"rx"' "$tmp/t.jsonl" | sed 's/.*"hex":"\([0-9a-f]*\)".*/\1/' | tr -d '\n'; }
# The times (us) the LED turned red.
red_times() { grep '"ev":"led","rgb":"#ff0000"' "$tmp/t.jsonl" | sed 's/{"t":\([0-9]*\),.*/\1/'; }

case "$mode" in
firmware)
  start_model
  printf 'end 11s\n' >"$tmp/s.txt"
  (sleep 6.5; echo "gps silent" >&3) &
  pids+=($!)
  # The memory watched too: the board must still keep to real time.
  timeout 30 "$sim" run "$tmp/s.txt" --gps-port "$pty" --trace "$tmp/t.jsonl" --trace-kinds led,text,uart \
    --memory-report "$tmp/m.txt" 2>"$tmp/run.err"
  rc=$?
  [ $rc -eq 0 ] || fail "run exit $rc"
  grep -q "the firmware configures this receiver" "$tmp/run.err" || fail "no warning that the receiver keeps its settings"
  acks=$(rx_hex | grep -o "b56205010200" | wc -l)
  [ "$acks" -eq 7 ] || fail "$acks UBX frames acknowledged, not 7"
  grep -q '"ev":"led","rgb":"#005000"' "$tmp/t.jsonl" || fail "the LED never went green (configured)"
  grep -q '"s":"12:00:0[0-9]"' "$tmp/t.jsonl" || fail "the monitor never showed the model's time"
  grep -q '"x":109,"y":53,.*"s":"7"' "$tmp/t.jsonl" || fail "the monitor never showed the model's 7 satellites"
  mapfile -t reds < <(red_times)
  [ ${#reds[@]} -ge 2 ] || fail "no fault blinking after gps silent"
  half=$(( (reds[1] - reds[0]) / 2000 ))
  [ "$half" -ge 195 ] && [ "$half" -le 205 ] || fail "the fault blinks with a half-period of $half ms, not 200"
  grep -q '^1 11.000 1 ' "$tmp/m.txt" || fail "no memory note at the end of the power-up"
  ;;
unplugged)
  start_model
  printf 'end 7s\n' >"$tmp/s.txt"
  (sleep 5; kill "${pids[0]}") &
  pids+=($!)
  timeout 30 "$sim" run "$tmp/s.txt" --gps-port "$pty" --trace "$tmp/t.jsonl" --trace-kinds led,text 2>"$tmp/run.err"
  rc=$?
  [ $rc -ne 0 ] || fail "the port went away, yet run exits 0"
  grep -q "has gone" "$tmp/run.err" || fail "no message that the port has gone"
  grep -q '"s":"12:00:0[0-9]"' "$tmp/t.jsonl" || fail "the board did not run on until its end"
  ;;
errors)
  printf 'end 300ms\n' >"$tmp/s.txt"
  printf 'end 300ms\n0s gps sats 3\n' >"$tmp/gps.txt"
  start_model
  touch "$tmp/file"
  flock -n "$pty" sleep 20 &
  pids+=($!)
  sleep 0.2
  # DEVICE | what the message says
  while IFS='|' read -r dev want; do
    timeout 20 "$sim" run "$tmp/s.txt" --gps-port "$dev" --trace "$tmp/t.jsonl" --trace-kinds led 2>"$tmp/run.err"
    rc=$?
    [ $rc -ne 0 ] || fail "--gps-port $dev: exit 0"
    grep -q "$want" "$tmp/run.err" || fail "--gps-port $dev: no message '$want'"
    grep -q '"ev":"led"' "$tmp/t.jsonl" || fail "--gps-port $dev: the board did not go on"
  done <<EOT
$tmp/missing|cannot open it: No such file or directory
$tmp/file|not a terminal
$pty|in use by another program
EOT
  timeout 20 "$sim" run "$tmp/gps.txt" --gps-port "$pty" 2>"$tmp/run.err"
  [ $? -eq 2 ] || fail "a gps line with --gps-port: not refused"
  grep -q "gps.txt:2: \`gps\` lines act on the receiver model" "$tmp/run.err" || fail "the gps line is not named"
  timeout 20 "$sim" --gps-port "$pty" --speed 2 </dev/null >/dev/null 2>"$tmp/run.err"
  [ $? -eq 2 ] || fail "--speed 2 with --gps-port: not refused"
  grep -q "real time" "$tmp/run.err" || fail "--speed 2 with --gps-port: no reason given"
  ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
echo "1 passed, 0 failed"
