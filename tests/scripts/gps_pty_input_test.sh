#!/usr/bin/env bash
# `skyref-sim gps-pty` as a user drives it: receiver lines on standard input
# with the scenario parser's errors, the end of input and a signal ending it
# cleanly with its link removed, and a link never put over something there.
# Takes about 1 s.
set -uo pipefail
sim=$1
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; echo "--- it said:"; cat "$tmp/err" 2>/dev/null; exit 1; }

# Errors name the line and what was expected; the run goes on to the end of input.
printf 'gps sats 2\n\n# a comment\n5s gps silent\nbutton tap\ngps sats 100\ngps log missing.log\ngps resume\n' |
  timeout 10 "$sim" gps-pty --link "$tmp/gps0" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ $rc -eq 0 ] || fail "end of input: exit $rc, not 0"
case "$(head -n 1 "$tmp/out")" in /dev/*) ;; *) fail "no terminal path on the first line" ;; esac
[ ! -e "$tmp/gps0" ] && [ ! -L "$tmp/gps0" ] || fail "the link is left behind"
for want in "stdin:4: no time here" "stdin:5: only the receiver's lines" "stdin:6: \`gps sats 100\`: expected" \
  "stdin:7: \`gps log missing.log\`:"; do
  grep -qF "$want" "$tmp/err" || fail "no message '$want'"
done
[ "$(wc -l <"$tmp/err")" -eq 4 ] || fail "good lines gave messages too"

# A signal ends it cleanly.
mkfifo "$tmp/in"
"$sim" gps-pty --link "$tmp/gps1" <>"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 50); do [ -L "$tmp/gps1" ] && break; sleep 0.1; done
[ -L "$tmp/gps1" ] || fail "no link made"
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after SIGTERM"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "SIGTERM: exit $rc, not 0"
[ ! -L "$tmp/gps1" ] || fail "the link is left behind after SIGTERM"

# Something at the link's path is never replaced.
echo "mine" >"$tmp/taken"
timeout 5 "$sim" gps-pty --link "$tmp/taken" </dev/null >"$tmp/out" 2>"$tmp/err"
rc=$?
[ $rc -ne 0 ] || fail "a link over an existing file: exit 0"
[ "$(cat "$tmp/taken")" = mine ] || fail "the file at the link's path was changed"
grep -q "something is there already" "$tmp/err" || fail "no reason given for refusing the link"
echo "1 passed, 0 failed"
