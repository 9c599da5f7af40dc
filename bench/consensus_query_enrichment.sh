#!/bin/sh
# Does a consensus query built from a few aligned CDK2 ligands screen the other
# CDK2 ligands at least as well as each of its ligands' own queries?
# Screens examples/library.sdf.gz (the 47 CDK2 ligands and 309 other molecules)
# with the consensus query and with each single-ligand query, leaves the
# building ligands out, and prints the ROC AUC and the actives in the top 5% and
# 10% of the ranking (by TanimotoCombo).
#   bench/consensus_query_enrichment.sh BUILD_DIR "1 10 20 30 40" [query options]
set -eu
ktshape="$1/ktshape"
picks="$2"
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$here/examples/cdk2_ligands.sdf" "$work" $picks <<'PY'
import sys
records = open(sys.argv[1]).read().split("$$$$\n")[:-1]
work = sys.argv[2]
picked = [records[int(i) - 1] for i in sys.argv[3:]]
open(work + "/ligands.sdf", "w").write("".join(r + "$$$$\n" for r in picked))
for n, r in enumerate(picked, 1):
    open("%s/single%d.sdf" % (work, n), "w").write(r + "$$$$\n")
open(work + "/actives.txt", "w").write("\n".join(r.split("\n")[0] for r in records) + "\n")
open(work + "/built.txt", "w").write("\n".join(r.split("\n")[0] for r in picked) + "\n")
PY

"$ktshape" query --ligands "$work/ligands.sdf" --out "$work/consensus.sq" --quiet "$@" > "$work/models.tsv"
echo "consensus model: $(sed -n 2p "$work/models.tsv" | cut -f2,3)"
queries="consensus"
for f in "$work"/single*.sdf; do
  name=$(basename "$f" .sdf)
  "$ktshape" query --in "$f" --out "$work/$name.sq" --quiet
  queries="$queries $name"
done

printf 'query\tAUC\ttop5%%\ttop10%%\n'
for q in $queries; do
  "$ktshape" screen --query "$work/$q.sq" --db "$here/examples/library.sdf.gz" --out "$work/hits.sdf" \
    --scores "$work/$q.tsv" --hits 356 --quiet
  python3 - "$work" "$q" <<'PY'
import sys
work, q = sys.argv[1], sys.argv[2]
actives = set(open(work + "/actives.txt").read().split())
built = set(open(work + "/built.txt").read().split())
rows = [l.split("\t") for l in open("%s/%s.tsv" % (work, q)).read().splitlines()[1:]]
ranked = [r[0] for r in rows if r[0] not in built]
flags = [t in actives for t in ranked]
na, nd = sum(flags), len(flags) - sum(flags)
seen_decoys, above = 0, 0
for f in flags:
    if f:
        above += nd - seen_decoys
    else:
        seen_decoys += 1
auc = above / float(na * nd)
top = lambda frac: sum(flags[: int(round(frac * len(flags)))])
print("%s\t%.3f\t%d/%d\t%d/%d" % (q, auc, top(0.05), na, top(0.10), na))
PY
done
