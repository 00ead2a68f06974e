#!/bin/sh
# Runs one fuzzing target for a fixed number of inputs, starting from its
# seed corpus (text files, left untouched) and a fresh working corpus that
# the run may add to and that goes afterwards.
# Usage: run_fuzzer.sh TARGET SEED_DIR RUNS [libFuzzer options]
set -eu
target=$1
seeds=$2
runs=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/tw-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# An input that fails is kept in the build folder beside the target (not in
# the folder the run starts from, which may be the sources).
artifacts=$(cd "$(dirname "$target")/.." && pwd)/fuzz-artifacts
mkdir -p "$artifacts"
# -seed fixes the run, so a failure recurs; -timeout catches an input that
# hangs a reader.
"$target" -runs="$runs" -seed=1 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$(basename "$target")-" "$@" "$work" "$seeds"
