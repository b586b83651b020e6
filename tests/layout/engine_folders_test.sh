#!/usr/bin/env bash
# The engine's folders depend one way (scripts/check_engine_folders.py): the tree passes, and
# small trees with an upward include or a folder outside the order are refused, naming the line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$root/scripts/check_engine_folders.py"
python3 "$check" "$root"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fixture() {  # fixture NAME FILE LINE: a tree whose FILE (under Quarrow/) includes LINE
  mkdir -p "$work/$1/Quarrow/$(dirname "$2")"
  printf '#pragma once\n%s\n' "$3" >"$work/$1/Quarrow/$2"
}
refused() {  # refused NAME TEXT: the check fails on tree NAME and says TEXT
  if python3 "$check" "$work/$1" 2>"$work/$1.err"; then echo "not refused: $1" >&2; exit 1; fi
  grep -qF "$2" "$work/$1.err" || { echo "$1: expected '$2' in:" >&2; cat "$work/$1.err" >&2; exit 1; }
}
fixture down quarrow_core/run/a.hpp '#include "Quarrow/quarrow_core/map/map.hpp"'
python3 "$check" "$work/down"
fixture up quarrow_core/layer/a.cpp '#include "Quarrow/quarrow_core/run/anim.hpp"'
refused up "Quarrow/quarrow_core/layer/a.cpp:2: layer includes Quarrow/quarrow_core/run/anim.hpp, of run, a folder above it"
fixture public include/Quarrow/quarrow_core/misc/a.hpp '#include "Quarrow/quarrow_core/load/tilesets.hpp"'
refused public "misc includes Quarrow/quarrow_core/load/tilesets.hpp, of load, a folder above it"
fixture front quarrow_core/external/a.hpp '#include <Quarrow/Quarrow.hpp>'
refused front "external includes Quarrow/Quarrow.hpp, of front"
fixture unplaced quarrow_core/extra/a.hpp '#include "Quarrow/quarrow_core/misc/tint.hpp"'
refused unplaced "folder 'extra' is not in the order"
if python3 "$check" "$work/nowhere" 2>/dev/null; then echo "a missing tree passed" >&2; exit 1; else test $? -eq 2; fi
