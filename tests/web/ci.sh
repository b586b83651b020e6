#!/usr/bin/env bash
# The web build checked as CI runs it: builds it (scripts/web.sh, with the Node programs),
# plays it in headless Chromium (run.mjs), runs the engine and level-map tests under Node,
# and holds the game's self-play under Node to the native build's report, byte for byte.
# Usage: tests/web/ci.sh [NATIVE_BUILD_DIR]  (default build/, as scripts/test.sh leaves it)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
native="${1:-$root/build}"
cd "$root"
export NODE_PATH=/usr/share/nodejs
node=(node --no-experimental-fetch)
step() { echo "-- $*"; }

# The browser and npm (for playwright-core) from Debian; scripts/web.sh brings the rest.
missing=()
for p in chromium npm; do command -v "$p" >/dev/null || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

start=$(date +%s)
step "build (scripts/web.sh --tests)"
timeout 1800 bash scripts/web.sh --tests
echo "web build: $(($(date +%s) - start)) s"

step "the JSON scanner: wasm SIMD in tiltmaze.wasm, none in its portable twin"
simd=$(wasm-dis build-web/site/tiltmaze.wasm | grep -c 'v128' || true)
portable=$(wasm-dis build-web/site/tiltmaze-portable.wasm | grep -c 'v128' || true)
echo "SIMD instructions: $simd in tiltmaze.wasm, $portable in tiltmaze-portable.wasm"
if ((simd == 0 || portable != 0)); then
  echo "web ci: expected SIMD in tiltmaze.wasm only" >&2
  exit 1
fi

step "browser tests (headless Chromium)"
if [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd tests/web && timeout 300 npm ci --no-audit --no-fund --loglevel=error)
fi
timeout 600 node tests/web/run.mjs build-web/site

# No engine or level-map case needs what Node's wasm lacks (fork, file locks, threads, FIFOs,
# mmap of a file that shrinks); a case that comes to need it goes in this filter.
skip="${NODE_TEST_SKIP:-}"
step "engine tests under Node"
timeout 600 "${node[@]}" build-web/node/quarrow_tests_node.js --gtest_brief=1 ${skip:+--gtest_filter=-$skip}
step "level-map tests under Node"
timeout 300 "${node[@]}" build-web/node/level_maps_tests_node.js --gtest_brief=1 ${skip:+--gtest_filter=-$skip}

step "self-play under Node against the native build"
if [ ! -x "$native/bin/tiltmaze" ]; then
  echo "web ci: no native tiltmaze in $native/bin (run scripts/test.sh first)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The precise player, then the person model too (its seeded hands, keys and tilt).
compare() {
  local name="$1"
  shift
  timeout 600 "$native/bin/tiltmaze" --headless --autoplay "$@" --documents "$work/$name-native-docs" \
    --report "$work/$name-native.json" >"$work/$name-native.out"
  timeout 600 "${node[@]}" build-web/node/tiltmaze_node.js --headless --autoplay "$@" --documents "$work/$name-node-docs" \
    --report "$work/$name-node.json" >"$work/$name-node.out"
  tail -1 "$work/$name-node.out"
  if ! cmp "$work/$name-native.json" "$work/$name-node.json"; then
    echo "web ci: the self-play report ($name) under Node differs from the native one:" >&2
    diff "$work/$name-native.json" "$work/$name-node.json" | head -20 >&2
    exit 1
  fi
  echo "self-play reports ($name) identical ($(wc -c <"$work/$name-node.json") bytes)"
}
compare precise
compare person --player both --tries 3
echo "web part: $(($(date +%s) - start)) s"
