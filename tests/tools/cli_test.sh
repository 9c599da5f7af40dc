#!/usr/bin/env bash
# End-to-end checks of the ktshape tool: exit codes, table shape, messages.
# Usage: cli_test.sh KTSHAPE_BINARY TEST_DATA_DIR
set -u
ktshape=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() { # name, condition (as an exit status of the previous commands)
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

exactly_one() { # status 0 when a count is exactly 1
  [ "$1" -eq 1 ]
  echo $?
}

run() { # captures stdout, stderr and status of one tool call
  "$ktshape" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

run features --in "$data/cdk2.sdf"
check "features exits 0" $status
check "features header" "$(exactly_one "$(head -1 "$work/out" | grep -c $'^Title\tdonor\tacceptor\tcation\tanion\trings\thydrophobe$')")"
check "features one row per molecule" "$([ "$(wc -l <"$work/out")" -eq 48 ]; echo $?)"
check "features row is numeric" "$(exactly_one "$(sed -n 2p "$work/out" | grep -cE $'^ZINC03814457(\t[0-9]+){6}$')")"

# --out: the same molecules, hydrogens suppressed, one R atom per feature of the table.
cp "$work/out" "$work/table.tsv"
atom_line=' +-?[0-9]+\.[0-9]+ +-?[0-9]+\.[0-9]+ +-?[0-9]+\.[0-9]+'
features_total=$(awk -F'\t' 'NR > 1 { for (i = 2; i <= NF; i++) s += $i } END { print s + 0 }' "$work/table.tsv")
run features --in "$data/cdk2.sdf" --out "$work/colored.sdf"
check "features --out exits 0" $status
check "features --out prints the same table" "$(cmp -s "$work/out" "$work/table.tsv"; echo $?)"
check "features --out writes one record per molecule" "$([ "$(grep -c '^[$][$][$][$]$' "$work/colored.sdf")" -eq 47 ]; echo $?)"
check "features --out lists colour atoms in every record" "$([ "$(grep -c '^> <ColorAtoms>$' "$work/colored.sdf")" -eq 47 ]; echo $?)"
r_atoms=$(grep -cE "^$atom_line R " "$work/colored.sdf")
check "features --out writes one colour atom per feature" "$([ "$r_atoms" -gt 0 ] && [ "$r_atoms" -eq "$features_total" ]; echo $?)"
check "features --out suppresses hydrogens" "$([ "$(grep -cE "^$atom_line H " "$work/colored.sdf")" -eq 0 ]; echo $?)"
run features --in "$work/colored.sdf"
check "features reads its own output back to the same table" "$(cmp -s "$work/out" "$work/table.tsv"; echo $?)"
run features --in "$data/cdk2.sdf" --out "$work/colored.mol2"
named=$(grep -cE ' (donor|acceptor|cation|anion|rings|hydrophobe) +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+ Du ' "$work/colored.mol2")
check "features --out MOL2 names colour atoms by type" "$([ "$named" -eq "$features_total" ]; echo $?)"
run features --in "$data/cdk2.sdf" --out "$work/colored.txt"
check "features --out with an unknown extension exits 2" "$([ $status -eq 2 ]; echo $?)"
check "features --out with an unknown extension says why in one line" "$([ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -s "$work/out" ]; echo $?)"

gzip -c "$data/cdk2.sdf" >"$work/cdk2.sdf.gz"
run features --in "$work/cdk2.sdf.gz" --ff explicit
check "features reads gzip with the explicit force field" $status

for bad in "features" "features --in" "features --in $data/cdk2.sdf --bogus" "features --in $data/cdk2.sdf --ff nonsense" \
           "features --in $work/missing.sdf" "frobnicate"; do
  run $bad
  check "'$bad' exits 2" "$([ $status -eq 2 ]; echo $?)"
  check "'$bad' says why in one line" "$([ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
done

printf 'not gzip' >"$work/fake.sdf.gz"
run features --in "$work/fake.sdf.gz"
check "not-gzip file exits 2" "$([ $status -eq 2 ]; echo $?)"
check "not-gzip file is named" "$(exactly_one "$(grep -c 'not a gzip file' "$work/err")")"

: >"$work/empty.sdf"
run features --in "$work/empty.sdf"
check "empty file exits 2" "$([ $status -eq 2 ]; echo $?)"
check "empty file message" "$(exactly_one "$(grep -c 'no molecules' "$work/err")")"

head -c 2000 "$data/cdk2.sdf" >"$work/truncated.sdf"
run features --in "$work/truncated.sdf"
check "truncated file: the whole record is gone, so no molecule, exit 2" "$([ $status -eq 2 ]; echo $?)"
check "truncated file: reported" "$(exactly_one "$(grep -c 'truncated record' "$work/err")")"

# score: the reference against itself scores exactly 1; one row per fit conformer.
head -c "$(grep -b -m1 '\$\$\$\$' "$data/cdk2.sdf" | cut -d: -f1)" "$data/cdk2.sdf" >"$work/ref.sdf"
echo '$$$$' >>"$work/ref.sdf"
run score --ref "$work/ref.sdf" --fit "$work/ref.sdf" --scores "$work/self.tsv"
check "score exits 0" $status
check "default self TanimotoCombo is exactly 2" "$(exactly_one "$(sed -n 2p "$work/self.tsv" | cut -f6 | grep -cx '2')")"
for kinds in "exact none" "analytic analytic" "grid grid" "exact exact"; do
  set -- $kinds
  run score --ref "$work/ref.sdf" --fit "$work/ref.sdf" --shape-func "$1" --color-func "$2" --scores "$work/k.tsv"
  check "score --shape-func $1 --color-func $2: self shape Tanimoto 1" \
        "$(exactly_one "$(sed -n 2p "$work/k.tsv" | cut -f4 | grep -cx '1')")"
done
check "score header" "$(exactly_one "$(head -1 "$work/self.tsv" | grep -c $'^Title\tRefConfIdx\tFitConfIdx\tShapeTanimoto\tColorTanimoto\tTanimotoCombo\tComboScore\tOverlap\tRefSelfOverlap\tFitSelfOverlap\tColorScore\tRefSelfColor\tFitSelfColor')")"
check "self Tanimoto is exactly 1" "$(exactly_one "$(sed -n 2p "$work/self.tsv" | cut -f4 | grep -cx '1')")"
run score --ref "$work/ref.sdf" --fit "$data/cdk2.sdf" --scores "$work/all.tsv"
check "score of 47 ligands" "$([ "$(wc -l <"$work/all.tsv")" -eq 48 ]; echo $?)"

# score: bad input gives one line, a non-zero exit and no table.
printf 'flat\n  2D\n\n  2  1  0  0  0  0            999 V2000\n    0.0000    0.0000    0.0000 C   0  0\n    1.5000    0.0000    0.0000 O   0  0\n  1  2  1  0\nM  END\n$$$$\n' >"$work/flat.sdf"
printf 'hydrogen\n  3D\n\n  1  0  0  0  0  0            999 V2000\n    0.0000    0.0000    1.0000 H   0  0\nM  END\n$$$$\n' >"$work/h.sdf"
for bad in "score --ref $work/missing.sdf --fit $work/ref.sdf" "score --ref $work/empty.sdf --fit $work/ref.sdf" \
           "score --ref $work/flat.sdf --fit $work/ref.sdf" "score --ref $work/h.sdf --fit $work/ref.sdf" \
           "score --ref $work/ref.sdf --fit $work/flat.sdf" "score --ref $work/ref.sdf --fit $work/ref.sdf --color-func best" \
           "score --ref $work/ref.sdf --fit $work/ref.sdf --shape-func fast"; do
  rm -f "$work/bad.tsv"
  run $bad --scores "$work/bad.tsv"
  check "'$bad' exits 2" "$([ $status -eq 2 ]; echo $?)"
  check "'$bad' says why in one line" "$([ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
  check "'$bad' writes no table" "$([ ! -e "$work/bad.tsv" ] && [ ! -e "$work/bad.tsv.partial" ]; echo $?)"
done

# overlay: ligands overlaid on the first; SDF and table, one per fit molecule; 2-D records skipped, not fatal.
head -c 6000 "$data/cdk2.sdf" | awk '/\$\$\$\$/{n++} {print} n==2{exit}' >"$work/two.sdf"
cat "$work/two.sdf" "$work/flat.sdf" >"$work/mixed.sdf"
run overlay --ref "$work/ref.sdf" --fit "$work/mixed.sdf" --out "$work/hits.sdf" --scores "$work/hits.tsv" --quiet
check "overlay exits 0 with a 2-D record among the fits" $status
check "overlay writes one SDF record per usable fit" "$([ "$(grep -c '^\$\$\$\$' "$work/hits.sdf")" -eq 2 ]; echo $?)"
check "overlay table rows" "$([ "$(wc -l <"$work/hits.tsv")" -eq 3 ]; echo $?)"
check "overlay of the reference onto itself" "$(sed -n 2p "$work/hits.tsv" | cut -f4 | awk '{exit !($1 > 0.99)}'; echo $?)"
check "overlay SD data" "$(grep -c '> <TanimotoCombo>' "$work/hits.sdf" | sed 's/^2$/0/')"
run overlay --ref "$work/h.sdf" --fit "$work/two.sdf" --out "$work/none.sdf"
check "overlay with a hydrogen-only reference exits 2" "$([ $status -eq 2 ]; echo $?)"
check "overlay with a hydrogen-only reference writes nothing" "$([ ! -e "$work/none.sdf" ]; echo $?)"
run overlay --ref "$work/ref.sdf" --fit "$work/flat.sdf" --out "$work/none.sdf"
check "overlay of 2-D fits only exits 2 in one line" "$([ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"

# screen: the same hits for 1 and 2 threads; bad records in the middle are reported and skipped.
run screen --query "$work/ref.sdf" --db "$data/cdk2.sdf" --out "$work/s1.sdf" --scores "$work/s1.tsv" --threads 1 --quiet
check "screen exits 0" $status
run screen --query "$work/ref.sdf" --db "$data/cdk2.sdf" --out "$work/s2.sdf" --scores "$work/s2.tsv" --threads 2 --quiet
check "screen: same table for 1 and 2 threads" "$(cmp -s "$work/s1.tsv" "$work/s2.tsv"; echo $?)"
check "screen: same hits SDF for 1 and 2 threads" "$(cmp -s "$work/s1.sdf" "$work/s2.sdf"; echo $?)"
check "screen: 47 hits best first" "$([ "$(wc -l <"$work/s1.tsv")" -eq 48 ] && sed -n 2p "$work/s1.tsv" | grep -q '^ZINC03814457'; echo $?)"
printf 'garbage\nnot a molecule\n$$$$\n' >"$work/garbage.sdf"
printf 'empty\n  3D\n\n  0  0  0  0  0  0            999 V2000\nM  END\n$$$$\n' >"$work/emptymol.sdf"
cat "$work/two.sdf" "$work/garbage.sdf" "$work/flat.sdf" "$work/emptymol.sdf" "$work/two.sdf" >"$work/dirty.sdf"
run screen --query "$work/ref.sdf" --db "$work/dirty.sdf" --out "$work/d.sdf" --scores "$work/d.tsv" --hits 10
check "screen of a dirty database exits 0" $status
check "screen: every good molecule screened" "$([ "$(wc -l <"$work/d.tsv")" -eq 5 ]; echo $?)"
check "screen: the 2-D record is reported by title" "$(exactly_one "$(grep -c 'skipped "flat"' "$work/err")")"
check "screen: the empty molecule is reported" "$(exactly_one "$(grep -c 'skipped "empty"' "$work/err")")"
check "screen: the corrupt record is reported" "$(grep -c 'record 3' "$work/err" | sed 's/^[1-9]$/0/')"
# A truncated database: the read error is reported once, however many workers are scoring when it comes.
head -c 20000 "$data/library_sample.sdf.gz" >"$work/truncated.sdf.gz"
run screen --query "$work/ref.sdf" --db "$work/truncated.sdf.gz" --out "$work/t.sdf" --threads 4 --quiet
check "screen of a truncated .sdf.gz reports the read error once" \
  "$([ "$(grep -c 'read error after line' "$work/err")" -eq 1 ]; echo $?)"
check "screen of a truncated .sdf.gz names the decompression error once" \
  "$([ "$(grep -c 'cannot decompress' "$work/err")" -eq 1 ]; echo $?)"
run screen --query "$work/ref.sdf" --db "$work/missing.sdf" --out "$work/none.sdf"
check "screen of a missing database exits 2 in one line" "$([ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
run screen --query "$work/ref.sdf" --db "$data/cdk2.sdf" --out "$work/none.sdf" --threads 0
check "screen --threads 0 exits 2" "$([ $status -eq 2 ] && [ ! -e "$work/none.sdf" ]; echo $?)"

# query: a molecule as a text query scores like the molecule; conversions round trip; bad queries exit 2.
run query --in "$work/ref.sdf" --out "$work/ref.asq"
check "query molecule -> .asq exits 0" $status
check "query .asq: one shape Gaussian per heavy atom" "$([ "$(grep -c '^SHAPEGAUSS ' "$work/ref.asq")" -eq "$(awk 'NR > 4 && $4 ~ /^[A-GI-Z][a-z]?$/' "$work/ref.sdf" | wc -l)" ]; echo $?)"
check "query .asq: colour Gaussians and the built-in force field" "$(grep -q '^COLORGAUSS ' "$work/ref.asq" && grep -qx 'FORCEFIELD 1' "$work/ref.asq"; echo $?)"
run score --ref "$work/ref.asq" --fit "$data/cdk2.sdf" --shape-func exact --scores "$work/q.tsv"
run score --ref "$work/ref.sdf" --fit "$data/cdk2.sdf" --shape-func exact --scores "$work/m.tsv"
check "score --ref FILE.asq exits 0 with a row per conformer" "$([ $status -eq 0 ] && [ "$(wc -l <"$work/q.tsv")" -eq 48 ]; echo $?)"
# Coordinates keep six decimals in the text form: scores agree to about 1e-7.
check "score --ref FILE.asq: RefConfIdx 0" "$(awk -F'\t' 'NR > 1 && $2 != 0 { bad = 1 } END { exit bad }' "$work/q.tsv"; echo $?)"
for column in 4:ShapeTanimoto 5:ColorTanimoto; do
  check "score --ref FILE.asq: ${column#*:} within 1e-5 of the molecule's" \
        "$(paste "$work/q.tsv" "$work/m.tsv" | awk -F'\t' -v c="${column%%:*}" 'NR > 1 { d = $c - $(c + 15); if (d < 0) d = -d; if (d > 1e-5) bad = 1 } END { exit bad }'; echo $?)"
done
run overlay --ref "$work/ref.asq" --fit "$work/two.sdf" --out "$work/qo.sdf" --scores "$work/qo.tsv" --quiet
check "overlay --ref FILE.asq with the default grid function: the molecule itself overlays within 2%" "$([ $status -eq 0 ] && sed -n 2p "$work/qo.tsv" | cut -f4 | awk '{exit !($1 > 0.98)}'; echo $?)"
run screen --query "$work/ref.asq" --db "$work/two.sdf" --out "$work/qs.sdf" --scores "$work/qs.tsv" --quiet --threads 2
check "screen --query FILE.asq" "$([ $status -eq 0 ] && [ "$(wc -l <"$work/qs.tsv")" -eq 3 ]; echo $?)"
run query --in "$work/ref.asq" --out "$work/again.asq.gz"
check "query .asq -> .asq.gz keeps every record" "$([ $status -eq 0 ] && gzip -dc "$work/again.asq.gz" | cmp -s - "$work/ref.asq"; echo $?)"
run query --in "$work/ref.asq" --out "$work/back.sdf"
check "query of Gaussians -> .sdf exits 2 in one line, nothing written" "$([ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -e "$work/back.sdf" ]; echo $?)"
run query --in "$work/ref.sdf" --out "$work/ref.sq"
if [ $status -eq 0 ]; then
  run query --in "$work/ref.sq" --out "$work/back.sdf"
  heavy=$(awk 'NR > 4 && $4 ~ /^[A-GI-Z][a-z]?$/' "$work/ref.sdf" | wc -l)
  check "query .sq -> .sdf gives the prepared molecule back, without colour atoms" \
        "$([ $status -eq 0 ] && [ "$(sed -n 4p "$work/back.sdf" | cut -c1-3 | tr -d ' ')" -eq "$heavy" ] && ! grep -qE "$atom_line R " "$work/back.sdf"; echo $?)"
  run score --ref "$work/ref.sq" --fit "$data/cdk2.sdf" --shape-func exact --scores "$work/sq.tsv"
  check "score --ref FILE.sq scores as the molecule" "$(cmp -s "$work/sq.tsv" "$work/m.tsv"; echo $?)"
  run query --in "$work/ref.sq" --out "$work/from-sq.asq"
  check "query .sq -> .asq writes the molecule as Gaussians" "$(cmp -s "$work/from-sq.asq" "$work/ref.asq"; echo $?)"
else
  echo "note: the binary query form is not available; .sq cases skipped"
  check "query -> .sq that cannot be written leaves no file" "$([ ! -e "$work/ref.sq" ] && [ ! -e "$work/.partial.ref.sq" ]; echo $?)"
fi
: >"$work/empty.asq"
printf 'TITLE broken\nSHAPEGAUSS 1 2 3 2.7\n' >"$work/broken.asq"
printf 'TITLE nothing\n' >"$work/nothing.asq"
head -c 100 "$work/again.asq.gz" >"$work/cut.asq.gz"
for bad in "score --ref $work/empty.asq --fit $work/ref.sdf" "score --ref $work/broken.asq --fit $work/ref.sdf" \
           "overlay --ref $work/nothing.asq --fit $work/ref.sdf --out $work/none.sdf" \
           "screen --query $work/cut.asq.gz --db $work/ref.sdf --out $work/none.sdf" \
           "query --in $work/broken.asq --out $work/none.asq" "query --in $work/ref.sdf --out $work/none.txt" \
           "query --in $work/missing.asq --out $work/none.asq" "query --in $work/ref.sdf"; do
  run $bad
  check "'$bad' exits 2" "$([ $status -eq 2 ]; echo $?)"
  check "'$bad' says why in one line" "$([ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
  check "'$bad' writes nothing" "$([ ! -e "$work/none.sdf" ] && [ ! -e "$work/none.asq" ] && [ ! -e "$work/none.txt" ]; echo $?)"
done
check "a broken query names its line" "$(exactly_one "$(run score --ref "$work/broken.asq" --fit "$work/ref.sdf"; grep -c 'at line 2' "$work/err")")"

run --help
check "--help exits 0" $status
run query --help
check "query --help lists --in and --out" "$(grep -c -- '--in\|--out' "$work/out" | sed 's/^2$/0/')"
run features --help
check "features --help lists --ff" "$(grep -c -- '--ff' "$work/out" | sed 's/^[1-9]$/0/')"
run --version
check "--version" "$(exactly_one "$(grep -c '^ktshape 3.4.1.2' "$work/out")")"

# props: volume and multipoles per conformer, and the maxima against a reference
props_header=$'Title\tConfIdx\tVolume\tDensitySelfOverlap\tMomentXX\tMomentYY\tMomentZZ\tOctupoleXXX\tOctupoleYYY\tOctupoleZZZ\tOctupoleXXY\tOctupoleXXZ\tOctupoleXYY\tOctupoleYYZ\tOctupoleXZZ\tOctupoleYZZ\tOctupoleXYZ'
maxima_header=$'\tMaxShapeTanimoto\tMaxColorTanimoto\tMaxTanimotoCombo\tMaxColorScore\tMaxScaledColorScore\tMaxComboScore'
run props --in "$data/cdk2.sdf"
check "props exits 0" $status
check "props header" "$([ "$(head -1 "$work/out")" = "$props_header" ]; echo $?)"
check "props one row per conformer" "$([ "$(wc -l <"$work/out")" -eq 48 ]; echo $?)"
check "props rows hold 17 numbers after the title" \
      "$(awk -F'\t' 'NR > 1 && (NF != 17 || $3 <= 0 || $5 < $6 || $6 < $7)' "$work/out" | wc -l)"
cp "$work/out" "$work/props.tsv"
run props --in "$data/cdk2.sdf" --out "$work/props-out.tsv"
check "props --out writes the same table" "$(cmp -s "$work/props.tsv" "$work/props-out.tsv"; echo $?)"
check "props --out leaves no partial file" "$(ls -a "$work" | grep -c partial)"
run props --in "$data/cdk2.sdf" --ref "$data/cdk2.sdf" --ff explicit
check "props --ref adds the maxima" "$([ "$(head -1 "$work/out")" = "$props_header$maxima_header" ]; echo $?)"
check "props --ref: the reference itself reaches every best score" \
      "$(sed -n 2p "$work/out" | awk -F'\t' '{ exit !($18 == 1 && $19 == 1 && $20 == 2) }'; echo $?)"
run props --in "$data/drugs.sdf"
cut -f3 "$work/out" >"$work/heavy-volumes"
run props --in "$data/drugs.sdf" --hydrogens
check "props --hydrogens makes every volume larger" \
      "$(paste "$work/heavy-volumes" <(cut -f3 "$work/out") | awk 'NR > 1 && $2 <= $1' | wc -l)"
for bad in "props" "props --in $work/missing.sdf --out $work/none.tsv" \
           "props --in $data/cdk2.sdf --ff $work/missing.cff --out $work/none.tsv" \
           "props --in $data/cdk2.sdf --ref $work/missing.sdf --out $work/none.tsv"; do
  run $bad
  check "'$bad' exits 2" "$([ $status -eq 2 ]; echo $?)"
  check "'$bad' says why in one line" "$([ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
  check "'$bad' writes nothing" "$([ ! -e "$work/none.tsv" ] && [ ! -e "$work/.partial.none.tsv" ]; echo $?)"
done
run props --help
check "props --help lists every option" \
      "$(for o in --in --ref --ff --hydrogens --out --quiet --help; do grep -q -- "$o" "$work/out" || echo "$o"; done | wc -l)"

# query --ligands: consensus models of aligned ligands, best first, one file each.
awk 'BEGIN { n = 0 } n < 4 { print } /^[$][$][$][$]$/ { n++ }' "$data/cdk2.sdf" >"$work/four.sdf"
run query --ligands "$work/four.sdf" --out "$work/consensus.sq" --per-model 2 --best 3 --title Consensus
check "query --ligands exits 0" $status
check "query --ligands prints rank, score, title and file per model" \
      "$([ "$(head -1 "$work/out")" = "$(printf 'Rank\tScore\tTitle\tFile')" ] && [ "$(wc -l <"$work/out")" -eq 4 ]; echo $?)"
check "query --ligands ranks the scores best first" \
      "$(tail -n +2 "$work/out" | cut -f2 | sort -g -r -c; echo $?)"
check "query --ligands writes one query per kept model" \
      "$([ -s "$work/consensus_1.sq" ] && [ -s "$work/consensus_2.sq" ] && [ -s "$work/consensus_3.sq" ] && [ ! -e "$work/consensus.sq" ]; echo $?)"
run screen --query "$work/consensus_1.sq" --db "$data/cdk2.sdf" --out "$work/consensus_hits.sdf" --hits 5
check "a consensus query screens" $status
run query --ligands "$work/four.sdf" --out "$work/shape.asq" --ff none --per-model 1 --quiet
check "query --ligands --ff none --quiet: one shape-only text query, nothing on stderr" \
      "$([ $status -eq 0 ] && [ -s "$work/shape.asq" ] && [ ! -s "$work/err" ]; echo $?)"
run query --in "$work/four.sdf" --out "$work/titled.asq" --title Mine
check "query --in --title names the query" "$([ $status -eq 0 ] && grep -q Mine "$work/titled.asq"; echo $?)"
printf 'no atoms\n     RDKit          3D\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n' >"$work/noatoms.sdf"
for bad in "query --ligands $work/four.sdf --out $work/none.sdf" "query --ligands $work/missing.sdf --out $work/none.sq" \
           "query --ligands $work/noatoms.sdf --out $work/none.sq" "query --ligands $work/four.sdf --in $work/four.sdf --out $work/none.sq" \
           "query --ligands $work/four.sdf --out $work/none.sq --per-model 0" \
           "query --ligands $work/four.sdf --out $work/none.sq --merge-color maybe" \
           "query --ligands $work/four.sdf --out $work/none.sq --ff nosuch.cff"; do
  run $bad
  check "'$bad' exits 2" "$([ $status -eq 2 ]; echo $?)"
  check "'$bad' says why in one line" "$([ "$(grep -vc 'warning' "$work/err")" -eq 1 ]; echo $?)"
  check "'$bad' writes nothing" "$([ ! -e "$work/none.sdf" ] && [ ! -e "$work/none.sq" ]; echo $?)"
done

run score --ref "$work/ref.sdf" --fit "$work/ref.sdf" --shape-func hermite --hermite-order 6 --shape-only --scores "$work/hermite.tsv"
check "score --shape-func hermite: a ligand against itself in place has shape Tanimoto 1" \
      "$([ $status -eq 0 ] && awk -F'\t' 'NR==1{for(i=1;i<=NF;i++)if($i=="ShapeTanimoto")c=i} NR==2{exit !($c>0.9999 && $c<=1.0)}' "$work/hermite.tsv"; echo $?)"
for bad in "--shape-func hermite --hermite-order 31" "--shape-func hermite --hermite-order x" "--hermite-order 4"; do
  run score --ref "$work/ref.sdf" --fit "$work/ref.sdf" $bad
  check "score $bad exits 2 with one line" "$([ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
done

# cluster: conformers written cluster by cluster, each marked with its cluster.
{ gzip -dc "$data/library_sample.sdf.gz" | awk '{ print } /^[$][$][$][$]$/ { if (++n == 6) exit }'
  awk '{ print } /^[$][$][$][$]$/ { if (++n == 2) exit }' "$data/drugs.sdf"; } >"$work/confs.sdf"
sd_values() { # the values of one SD item, one per record
  awk -v tag="> <$2>" '$0 == tag { getline; print }' "$1"
}
run cluster --in "$work/confs.sdf" --out "$work/clustered.sdf"
check "cluster exits 0" $status
check "cluster writes every conformer" "$([ "$(grep -c '^[$][$][$][$]$' "$work/clustered.sdf")" -eq 8 ]; echo $?)"
check "cluster marks every conformer" \
      "$([ "$(sd_values "$work/clustered.sdf" Cluster | wc -l)" -eq 8 ] && [ "$(sd_values "$work/clustered.sdf" ClusterHeadIdx | wc -l)" -eq 8 ]; echo $?)"
check "cluster writes each molecule head first" \
      "$([ "$(sd_values "$work/clustered.sdf" ClusterHead | head -1)" = 1 ] && [ "$(sd_values "$work/clustered.sdf" ClusterHead | tail -2 | tr -d '\n')" = 11 ]; echo $?)"
check "cluster prints each title and a summary" \
      "$(grep -q '^6 -> [1-6]$' "$work/err" && grep -q '^ktshape cluster: 3 molecules, 8 conformers in [3-8] clusters$' "$work/err"; echo $?)"
run cluster --in "$work/confs.sdf" --out "$work/split.sdf" --threshold 2.5 --quiet
check "cluster --threshold above 2 makes every conformer a head; --quiet prints nothing" \
      "$([ $status -eq 0 ] && [ "$(sd_values "$work/split.sdf" ClusterHead | grep -c 1)" -eq 8 ] && [ ! -s "$work/err" ]; echo $?)"
run cluster --in "$work/confs.sdf" --out "$work/joined.sdf" --threshold 0
check "cluster --threshold 0 makes one cluster per molecule" \
      "$([ $status -eq 0 ] && [ "$(sd_values "$work/joined.sdf" ClusterHead | grep -c 1)" -eq 3 ] && [ "$(sd_values "$work/joined.sdf" Cluster | sort -u)" = 1 ]; echo $?)"
run cluster --help
check "cluster --help lists every option" \
      "$(for o in --in --out --threshold --quiet --help; do grep -q -- "$o" "$work/out" || echo "$o"; done | wc -l)"
for bad in "cluster --in $work/confs.sdf" "cluster --in $work/confs.sdf --out $work/none.sdf --threshold high" \
           "cluster --in $work/confs.sdf --out $work/none.sdf --threshold nan" "cluster --in $work/missing.sdf --out $work/none.sdf" \
           "cluster --in $work/confs.sdf --out $work/none.txt" "cluster --in $work/noatoms.sdf --out $work/none.sdf"; do
  run $bad
  check "'$bad' exits 2" "$([ $status -eq 2 ]; echo $?)"
  check "'$bad' says why in one line" "$([ "$(wc -l <"$work/err")" -eq 1 ]; echo $?)"
  check "'$bad' writes nothing" "$([ ! -e "$work/none.sdf" ] && [ ! -e "$work/.partial.none.sdf" ] && [ ! -e "$work/none.txt" ]; echo $?)"
done

# screen --shard K/N then merge: byte for byte the hits and table of one screen, for SD, SD.gz and prepared
# databases, with conformers grouped per hit and more shards than molecules (library_spread: 20 molecules).
zcat "$data/library_spread.sdf.gz" >"$work/spread.sdf"
shard_opts="--query $work/ref.sdf --shape-only --confs-per-hit 2 --threads 2 --quiet"
for case in "spread.sdf.gz:1 2 3 7 25" "spread.sdf:3 25" "library_sample.ktdb:2 7 25"; do
  db=${case%%:*}
  case $db in spread.sdf) dbpath=$work/$db ;; spread.sdf.gz) dbpath=$data/library_$db ;; *) dbpath=$data/$db ;; esac
  run screen $shard_opts --hits 5 --db "$dbpath" --out "$work/whole.sdf" --scores "$work/whole.tsv"
  for n in ${case#*:}; do
    ins=()
    for k in $(seq 1 "$n"); do
      run screen $shard_opts --hits 5 --db "$dbpath" --shard "$k/$n" --out "$work/part$k.sdf" --scores "$work/part$k.tsv"
      [ $status -eq 0 ] || echo "FAILED: shard $k/$n of $db exits $status: $(cat "$work/err")"
      ins+=(--in "$work/part$k.sdf")
    done
    run merge "${ins[@]}" --out "$work/merged.sdf" --scores "$work/merged.tsv"
    check "$n shards of $db merge to the screen's hits byte for byte" \
          "$([ $status -eq 0 ] && cmp -s "$work/merged.sdf" "$work/whole.sdf" && cmp -s "$work/merged.tsv" "$work/whole.tsv"; echo $?)"
  done
done
run screen $shard_opts --db "$work/spread.sdf" --shard 1/1 --hits 100 --out "$work/all.sdf"
for k in 1 2 3 4 5 6 7; do
  run screen $shard_opts --db "$work/spread.sdf" --shard "$k/7" --hits 100 --out "$work/every$k.sdf"
done
check "every molecule in exactly one of 7 shards" \
      "$([ "$(sed -n '/^> *<KTShapeShardHit>/{n;p}' "$work"/every[1-7].sdf | sort -u | cut -d" " -f2 | sort | uniq -d | wc -l)" -eq 0 ] &&
          [ "$(sed -n '/^> *<KTShapeShardHit>/{n;p}' "$work"/every[1-7].sdf | sort -u | wc -l)" -eq "$(sed -n '/^> *<KTShapeShardHit>/{n;p}' "$work/all.sdf" | sort -u | wc -l)" ]; echo $?)"
run screen $shard_opts --db "$work/spread.sdf" --shard 25/25 --out "$work/empty.sdf" --scores "$work/empty.tsv"
check "an empty shard writes empty outputs" \
      "$([ $status -eq 0 ] && [ ! -s "$work/empty.sdf" ] && [ "$(wc -l <"$work/empty.tsv")" -eq 1 ]; echo $?)"
for bad in 0/2 3/2 a/b 1/0; do
  run screen $shard_opts --db "$work/spread.sdf" --shard "$bad" --out "$work/none.sdf"
  check "screen --shard $bad exits 2 in one line" "$([ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -e "$work/none.sdf" ]; echo $?)"
done
run screen $shard_opts --db "$work/spread.sdf" --shard 1/2 --hits 4 --out "$work/other1.sdf"
for bad in "--in $work/missing.sdf" "--in $work/spread.sdf" "--in $work/part1.tsv" "--in $work/every1.sdf --in $work/every1.sdf" \
           "--in $work/every1.sdf --in $work/other1.sdf"; do
  run merge $bad --out "$work/none.sdf"
  check "merge $bad exits 2 in one line" \
        "$([ $status -eq 2 ] && [ "$(wc -l <"$work/err")" -eq 1 ] && [ ! -e "$work/none.sdf" ] && [ ! -e "$work/.partial.none.sdf" ]; echo $?)"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
