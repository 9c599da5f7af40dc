#!/usr/bin/env bash
# End-to-end screening benchmark: conformers per second of `ktshape screen` on
# the bundled multi-conformer library, for one thread and for all cores, with
# the default shape+colour overlay and with shape only, and the peak memory of
# a screen of the library and of a library ten times larger.
#
#   bench/screen_bench.sh [KTSHAPE_BINARY]      (default build/ktshape)
set -euo pipefail
cd "$(dirname "$0")/.."
ktshape=${1:-build/ktshape}
library=examples/library.sdf.gz
query=examples/query.sdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

# Runs one screen; prints "conformers/s peak-kB".
screen() {
  local db=$1 threads=$2
  shift 2
  /usr/bin/time -f '%M' -o "$work/mem" "$ktshape" screen --query "$query" --db "$db" --out "$work/hits.sdf" \
    --threads "$threads" "$@" 2>"$work/err" >/dev/null
  local rate
  rate=$(grep -o '[0-9.]* conformers/s' "$work/err" | tail -1 | cut -d' ' -f1)
  echo "$rate $(cat "$work/mem")"
}

printf '%-28s %8s %16s %12s\n' "function" "threads" "conformers/s" "peak MB"
for mode in "default" "shape-only"; do
  extra=()
  [ "$mode" = "shape-only" ] && extra=(--shape-only)
  for threads in 1 "$cores"; do
    read -r rate mem <<<"$(screen "$library" "$threads" "${extra[@]}")"
    printf '%-28s %8s %16s %12.1f\n' "$mode" "$threads" "$rate" "$(awk -v k="$mem" 'BEGIN{print k/1024}')"
  done
done

# Memory must not grow with the database: the same screen on ten copies.
for i in $(seq 10); do cat "$library"; done >"$work/library10.sdf.gz"
read -r rate mem <<<"$(screen "$work/library10.sdf.gz" "$cores" --shape-only)"
printf '%-28s %8s %16s %12.1f\n' "shape-only, 10x library" "$cores" "$rate" "$(awk -v k="$mem" 'BEGIN{print k/1024}')"
