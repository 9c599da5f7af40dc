#!/usr/bin/env bash
# End-to-end screening benchmark: conformers per second of `ktshape screen` on
# the bundled multi-conformer library, for one thread and for all cores, with
# the default shape+colour overlay and with shape only, and the peak memory of
# a screen of the library and of a library ten times larger. Each figure is
# the best of three runs.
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

# Runs one screen `repeats` times (default 3; this machine's speed varies
# from run to run) and prints the best rate with its CPU seconds and the
# largest peak memory: "conformers/s cpu-s peak-kB".
screen() {
  local db=$1 threads=$2
  shift 2
  local best=0 bestcpu=0 peak=0
  for _ in $(seq "${repeats:-3}"); do
    /usr/bin/time -f '%M %U %S' -o "$work/usage" "$ktshape" screen --query "$query" --db "$db" \
      --out "$work/hits.sdf" --threads "$threads" "$@" 2>"$work/err" >/dev/null
    local rate mem user sys
    rate=$(grep -o '[0-9.]* conformers/s' "$work/err" | tail -1 | cut -d' ' -f1)
    read -r mem user sys <"$work/usage"
    if awk -v a="$rate" -v b="$best" 'BEGIN{exit !(a > b)}'; then
      best=$rate
      bestcpu=$(awk -v u="$user" -v s="$sys" 'BEGIN{print u + s}')
    fi
    [ "$mem" -gt "$peak" ] && peak=$mem
  done
  echo "$best $bestcpu $peak"
}

row() {
  local label=$1 threads=$2 rate=$3 cpu=$4 mem=$5
  printf '%-26s %8s %14s %10s %10.1f\n' "$label" "$threads" "$rate" "$cpu" "$(awk -v k="$mem" 'BEGIN{print k/1024}')"
}

# Ten copies of the library: long enough that start-up (force-field
# compilation, the query's grids) no longer counts, and the proof that memory
# does not grow with the database.
for i in $(seq 10); do cat "$library"; done >"$work/library10.sdf.gz"

printf '%-26s %8s %14s %10s %10s\n' "function, library" "threads" "conformers/s" "CPU s" "peak MB"
for mode in "default" "shape-only"; do
  extra=()
  [ "$mode" = "shape-only" ] && extra=(--shape-only)
  for db in "$library" "$work/library10.sdf.gz"; do
    label="$mode, 1x"
    [ "$db" != "$library" ] && label="$mode, 10x"
    for threads in 1 "$cores"; do
      read -r rate cpu mem <<<"$(screen "$db" "$threads" "${extra[@]}")"
      row "$label" "$threads" "$rate" "$cpu" "$mem"
    done
  done
done
