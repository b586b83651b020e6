#!/usr/bin/env bash
# clang-tidy with the project's .clang-tidy over the sources of the game, the engine, the
# platform layer, the tools, the benchmarks and the examples (the tests are left out: the
# test framework's macros are what it would mostly read), in parallel, from a build's
# compile_commands.json. Prints each warning once; exits 1 when there is any, 2 when
# clang-tidy could not read a file. Usage: scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
if ! command -v run-clang-tidy >/dev/null; then
  echo "tidy: run-clang-tidy not found (Debian: clang-tidy; scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json (configure the build first: scripts/setup.sh)" >&2
  exit 2
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
# Bounded: the whole run takes about 2 minutes on 4 cores.
# The build may pass g++-only flags (-Wno-restrict) and -Werror, which clang would take as an
# error of its own, so flags clang does not know are let be.
timeout 1200 run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "^$root/(app|Quarrow|platform|tools|bench|examples)/" >"$log" 2>&1 || status=$?
# Colour codes off; a header's warning comes once per file that includes it.
warnings="$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: warning: ' | sed "s|^$root/||" | sort -u || true)"
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  echo "tidy: $(printf '%s\n' "$warnings" | wc -l) warnings" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E 'error:|Error' | sort -u | head -40 >&2
  echo "tidy: clang-tidy failed (status $status)" >&2
  exit 2
fi
echo "tidy: no warnings"
