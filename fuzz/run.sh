#!/usr/bin/env bash
# Runs every built libFuzzer target (fuzz/fuzz_* in a build directory, default build-fuzz)
# for RUNS executions each (default 1000000), each with its own corpus fuzz/corpus-NAME
# seeded from fuzz/seeds/NAME/. Exits non-zero when any target crashes or times out.
#   fuzz/run.sh [build-dir] [extra libFuzzer flags...]    e.g. RUNS=100000 fuzz/run.sh build-fuzz-expr
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-build-fuzz}"
shift || true
case "$build" in /*) ;; *) build="$root/$build" ;; esac
runs="${RUNS:-1000000}"
timeout="${TIMEOUT:-25}"

if [ ! -d "$build/fuzz" ]; then
  echo "no fuzz targets in $build/fuzz (configure with clang and -DTILTMAZE_FUZZ=ON)" >&2
  exit 2
fi

mkdir -p "$here/artifacts"
status=0
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  found=1
  name="$(basename "$target")"
  corpus="$here/corpus-$name"
  mkdir -p "$corpus"
  if [ -d "$here/seeds/$name" ]; then cp -n "$here/seeds/$name"/* "$corpus"/ 2>/dev/null || true; fi
  log="$here/artifacts/$name.log"
  # Maps and property sets reach their faults only beyond libFuzzer's default of
  # 4,096 bytes (a name of thousands of dots, a compressed layer of many cells).
  case "$name" in
    fuzz_loadmap_json | fuzz_loadmap_lua | fuzz_loadmap_tmx | fuzz_buildmap | fuzz_properties | fuzz_json) max_len=262144 ;;
    # Past the progress file's cap of 4,096 bytes, where it is refused.
    fuzz_progress) max_len=8192 ;;
    *) max_len=4096 ;;
  esac
  echo "== $name: $runs runs, inputs up to $max_len bytes"
  "$target" "$corpus" -runs="$runs" -timeout="$timeout" -max_len="$max_len" -rss_limit_mb="${RSS_LIMIT_MB:-2048}" \
    -print_final_stats=1 -artifact_prefix="$here/artifacts/$name-" "$@" >"$log" 2>&1
  rc=$?
  execs="$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')"
  if [ $rc -ne 0 ]; then
    echo "FAILED: $name (exit $rc) after ${execs:-?} executions; see $log"
    grep -m5 -E 'ERROR|SUMMARY|Test unit written' "$log" || tail -n 20 "$log"
    status=1
  else
    echo "ok: $name, ${execs:-?} executions"
  fi
done
if [ $found -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 2
fi
exit $status
