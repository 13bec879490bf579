#!/usr/bin/env bash
# tools/install-deps for a user who is neither root nor has sudo: it must print
# the exact command to run as root and fail, not try sudo and fail obscurely.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
# A machine where nothing is installed yet, seen by a user with uid 1000.
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$stubs/id"
printf '#!/bin/sh\necho "apt-get must not run" >&2\nexit 99\n' >"$stubs/apt-get"
chmod +x "$stubs"/*
for tool in bash grep env; do ln -s "$(command -v $tool)" "$stubs/$tool"; done

status=0
out=$(PATH="$stubs" "$root/tools/install-deps" --fuzz 2>&1) || status=$?
fail() { echo "FAIL: $*"; echo "--- output:"; echo "$out"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -qx "  apt-get update && apt-get install -y --no-install-recommends cmake g++ make pkg-config .* clang libclang-rt-dev" <<<"$out" ||
  fail "no exact apt-get line"
grep -q "must not run\|sudo" <<<"$out" && fail "tried to install"
echo "ok"
