#!/usr/bin/env bash
# Screening rates by library shape: conformers per second of `ktshape screen`
# with one conformer per molecule, at most five, and all of the bundled
# library's (about eleven), each read from SDF.gz and from a prepared database;
# default shape+colour and shape only; one thread and two. Libraries are the
# bundled one cut down (bench/subset_library.py) and repeated until each holds
# about 3,600 conformers, so that start-up hardly counts. Each figure is the
# best of three runs; the last column is two threads over one.
#
#   bench/screen_rates.sh [KTSHAPE_BINARY]      (default build/ktshape)
set -euo pipefail
cd "$(dirname "$0")/.."
ktshape=${1:-build/ktshape}
query=examples/query.sdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 bench/subset_library.py examples/library.sdf.gz "$work/one.sdf.gz" --confs 1
python3 bench/subset_library.py examples/library.sdf.gz "$work/five.sdf.gz" --confs 5
repeat() {
  local times=$1 in=$2 out=$3
  for _ in $(seq "$times"); do cat "$in"; done >"$out"
}
repeat 10 "$work/one.sdf.gz" "$work/1.sdf.gz"
repeat 3 "$work/five.sdf.gz" "$work/5.sdf.gz"
cp examples/library.sdf.gz "$work/11.sdf.gz"
for n in 1 5 11; do
  "$ktshape" prepare --in "$work/$n.sdf.gz" --out "$work/$n.ktdb" --quiet
done

# Best conformers/s of three runs of one screen.
rate() {
  local best=0 r
  for _ in 1 2 3; do
    "$ktshape" screen --query "$query" --out "$work/hits.sdf" "$@" 2>"$work/err" >/dev/null
    r=$(grep -o '[0-9.]* conformers/s' "$work/err" | tail -1 | cut -d' ' -f1)
    if awk -v a="$r" -v b="$best" 'BEGIN{exit !(a > b)}'; then best=$r; fi
  done
  echo "$best"
}

printf '%-12s %-8s %-11s %12s %12s %8s\n' "function" "confs" "database" "1 thread" "2 threads" "ratio"
for mode in default shape-only; do
  extra=()
  [ "$mode" = shape-only ] && extra=(--shape-only)
  for n in 1 5 11; do
    for kind in sdf.gz ktdb; do
      one=$(rate --db "$work/$n.$kind" --threads 1 "${extra[@]}")
      two=$(rate --db "$work/$n.$kind" --threads 2 "${extra[@]}")
      printf '%-12s %-8s %-11s %12s %12s %8.2f\n' "$mode" "$n" "$kind" "$one" "$two" \
        "$(awk -v a="$two" -v b="$one" 'BEGIN{print (b > 0 ? a / b : 0)}')"
    done
  done
done
