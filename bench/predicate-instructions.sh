#!/usr/bin/env bash
# Instructions per call of the predicates under callgrind: ours (exact with
# one arena bracket per call, exact under a reference the caller holds,
# filtered, batched, perturbed single and batched) beside CGAL's Mpzf
# determinant and Shewchuk's exact and adaptive predicates, on the
# benchmarks' pools (the tie pools too: PREDICATE_INSTRUCTIONS_SETS="ties
# deepties"). Deterministic, unlike the timings on a shared machine.
#   bench/predicate-instructions.sh <build dir> [predicates...]
# Environment: PREDICATE_INSTRUCTIONS_SETS (default "random near hard"),
# PREDICATE_INSTRUCTIONS_IMPLEMENTATIONS (default: all of the above).
set -euo pipefail

build=${1:-build/release}
shift || true
predicates=${*:-orient2d orient3d incircle insphere}
sets=${PREDICATE_INSTRUCTIONS_SETS:-random near hard}
implementations=${PREDICATE_INSTRUCTIONS_IMPLEMENTATIONS:-ours_exact ours_held cgal_mpzf shewchuk_exact ours_filtered ours_batch ours_perturbed ours_perturbed_batch shewchuk_adaptive}
binary="$build/bench/qelexp_predicate_instructions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-10s %-7s' predicate set
for i in $implementations; do printf ' %17s' "$i"; done
printf '\n'
for predicate in $predicates; do
  for set in $sets; do
    printf '%-10s %-7s' "$predicate" "$set"
    for implementation in $implementations; do
      out="$work/callgrind.out"
      log=$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
        --toggle-collect='*Measure*' "$binary" "$implementation" "$predicate" "$set" 2>&1) ||
        { echo "$log" >&2; exit 1; }
      calls=$(sed -n 's/^calls \([0-9]*\) .*/\1/p' <<<"$log")
      total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out")
      printf ' %17s' "$(( (total + calls / 2) / calls ))"
    done
    printf '\n'
  done
done
