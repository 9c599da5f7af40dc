#!/usr/bin/env bash
# What ktshape merge costs: partial hit files of 10^3 to 10^6 hits in all,
# spread over 100 simulated shards, merged into the best 10^3 and into all.
# Usage: bench/merge_bench.sh build/ktshape [largest-total-hits]
set -eu
ktshape=$1
largest=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shards=100
# One three-atom hit record per line of awk output, with the score and shard data a sharded screen writes.
make_part() { # shard, hits per shard
  awk -v k="$1" -v n="$2" -v shards="$shards" 'BEGIN {
    srand(k);
    for (i = 0; i < n; i++) {
      rank = int(rand() * 2000) / 1000;
      printf "hit%d_%d\n  ktshape\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n", k, i;
      printf "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";
      printf "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";
      printf "    2.2000    1.2000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n";
      printf "  1  2  1  0\n  2  3  1  0\nM  END\n";
      printf ">  <TanimotoCombo>  (1) \n%.7g\n\n", rank;
      printf ">  <KTShapeShardHit>  (1) \n0 %d %.9g\n\n", (k - 1) * n + i, rank;
      printf ">  <KTShapeShard>  (1) \n%d/%d hits=1000 screen=0000000000000000\n\n$$$$\n", k, shards;
    }
  }' >"$work/part$1.sdf"
}
total=1000
while [ "$total" -le "$largest" ]; do
  ins=()
  for k in $(seq 1 $shards); do
    make_part "$k" $((total / shards))
    ins+=(--in "$work/part$k.sdf")
  done
  for keep in 1000 "$total"; do
    start=$(date +%s.%N)
    "$ktshape" merge "${ins[@]}" --hits "$keep" --out "$work/merged.sdf" --scores "$work/merged.tsv" --quiet
    end=$(date +%s.%N)
    echo "$total hits in $shards shards, best $keep kept: $(echo "$end - $start" | bc) s"
  done
  total=$((total * 10))
done
