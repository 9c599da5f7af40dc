#!/usr/bin/env bash
# Prepared databases against molecule text: conformers per second of a
# one-thread `ktshape screen` of a library of drug-sized molecules with at most
# five conformers each (the bundled library cut down, repeated five times so
# that start-up no longer counts), read from SDF.gz and from its prepared
# file; the two file sizes; and the time `ktshape prepare` takes on two
# threads. Each screen figure is the best of three runs. The hits of both
# screens are compared byte for byte.
#
#   bench/prepared_bench.sh [KTSHAPE_BINARY]      (default build/ktshape)
set -euo pipefail
cd "$(dirname "$0")/.."
ktshape=${1:-build/ktshape}
query=examples/query.sdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# At most five conformers per molecule, the whole library five times over.
python3 bench/subset_library.py examples/library.sdf.gz "$work/once.sdf.gz" --confs 5
for _ in 1 2 3 4 5; do cat "$work/once.sdf.gz"; done >"$work/library5.sdf.gz"
sdf="$work/library5.sdf.gz"
db="$work/library5.ktdb"

start=$(date +%s.%N)
"$ktshape" prepare --in "$sdf" --out "$db" --threads 2 --quiet
prepare_s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.2f", b - a}')

# Best conformers/s of three one-thread screens.
rate() {
  local best=0
  for _ in 1 2 3; do
    "$ktshape" screen --query "$query" --db "$1" --out "$work/hits_$2.sdf" --scores "$work/hits_$2.tsv" \
      --threads 1 2>"$work/err" >/dev/null
    local r
    r=$(grep -o '[0-9.]* conformers/s' "$work/err" | tail -1 | cut -d' ' -f1)
    if awk -v a="$r" -v b="$best" 'BEGIN{exit !(a > b)}'; then best=$r; fi
  done
  echo "$best"
}

text_rate=$(rate "$sdf" text)
prepared_rate=$(rate "$db" prepared)
identical=no
cmp -s "$work/hits_text.sdf" "$work/hits_prepared.sdf" && cmp -s "$work/hits_text.tsv" "$work/hits_prepared.tsv" &&
  identical=yes
conformers=$(grep -o '([0-9]* conformers)' "$work/err" | tr -dc 0-9)

printf '%-34s %12s\n' "library (conformers)" "$conformers"
printf '%-34s %12s\n' "screen from SDF.gz, conformers/s" "$text_rate"
printf '%-34s %12s\n' "screen from .ktdb, conformers/s" "$prepared_rate"
printf '%-34s %12s\n' "speed-up" "$(awk -v a="$prepared_rate" -v b="$text_rate" 'BEGIN{printf "%.2fx", a / b}')"
printf '%-34s %12s\n' "SDF.gz bytes" "$(stat -c %s "$sdf")"
printf '%-34s %12s\n' ".ktdb bytes" "$(stat -c %s "$db")"
printf '%-34s %12s\n' "prepare on 2 threads, s" "$prepare_s"
printf '%-34s %12s\n' "identical hits and scores" "$identical"
