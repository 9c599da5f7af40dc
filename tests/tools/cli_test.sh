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

run() { # captures stdout, stderr and status of one tool call
  "$ktshape" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

run features --in "$data/cdk2.sdf"
check "features exits 0" $status
check "features header" "$(head -1 "$work/out" | grep -c $'^Title\tdonor\tacceptor\tcation\tanion\trings\thydrophobe$' | sed 's/^1$/0/')"
check "features one row per molecule" "$([ "$(wc -l <"$work/out")" -eq 48 ]; echo $?)"
check "features row is numeric" "$(sed -n 2p "$work/out" | grep -cE $'^ZINC03814457(\t[0-9]+){6}$' | sed 's/^1$/0/')"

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
check "not-gzip file is named" "$(grep -c 'not a gzip file' "$work/err" | sed 's/^1$/0/')"

: >"$work/empty.sdf"
run features --in "$work/empty.sdf"
check "empty file exits 2" "$([ $status -eq 2 ]; echo $?)"
check "empty file message" "$(grep -c 'no molecules' "$work/err" | sed 's/^1$/0/')"

head -c 2000 "$data/cdk2.sdf" >"$work/truncated.sdf"
run features --in "$work/truncated.sdf"
check "truncated file: the whole record is gone, so no molecule, exit 2" "$([ $status -eq 2 ]; echo $?)"
check "truncated file: reported" "$(grep -c 'truncated record' "$work/err" | sed 's/^1$/0/')"

run --help
check "--help exits 0" $status
run features --help
check "features --help lists --ff" "$(grep -c -- '--ff' "$work/out" | sed 's/^[1-9]$/0/')"
run --version
check "--version" "$(grep -c '^ktshape 3.4.1.2' "$work/out" | sed 's/^1$/0/')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
