#!/usr/bin/env bash
# Runs every benchmark group in a process of its own, then prints the table
# of medians with our ratios and draws the product plot.
#   bench/run.sh <build dir> <results dir>
set -euo pipefail

build=${1:-build/release}
out=${2:-bench-results}
repetitions=${BENCH_REPETITIONS:-5}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/*.json

run() {  # binary, filter, file
  "$build/bench/$1" --benchmark_filter="$2" --benchmark_min_time="${BENCH_MIN_TIME:-0.1}" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$3.json" --benchmark_out_format=json > "$out/$3.log" 2>&1 ||
    { echo "benchmark group $3 failed, see $out/$3.log" >&2; exit 1; }
  echo "  $3"
}

echo "Running benchmark groups (results in $out):"
for kind in exact filtered; do
  for predicate in orient2d orient3d incircle insphere; do
    for inputs in random near hard; do
      run qelexp_bench_predicates "^$kind/$predicate/$inputs/" "$kind-$predicate-$inputs"
    done
  done
done
for predicate in orient2d orient3d incircle insphere; do  # the scaled pools (^ escaped in the filter)
  for inputs in 'random_x2^-500' 'near_x2^-500' 'near_x2^500'; do
    run qelexp_bench_predicates "^filtered/$predicate/${inputs//^/\\^}/" "filtered-$predicate-${inputs//^/}"
  done
done
for predicate in orient2d orient3d; do  # many points against one line or plane
  for inputs in random near; do
    run qelexp_bench_predicates "^shared/$predicate/$inputs/" "shared-$predicate-$inputs"
  done
done
for predicate in orient2d orient3d incircle insphere; do  # the batches by lane count
  for inputs in random near hard; do
    run qelexp_bench_lanes "^lanes/$predicate/$inputs/" "lanes-$predicate-$inputs"
  done
done
for predicate in orient2d orient3d; do
  for inputs in random near; do
    run qelexp_bench_lanes "^lanes/shared-$predicate/$inputs/" "lanes-shared-$predicate-$inputs"
  done
done
for group in orient2d/hull-grid orient2d/hull-circle orient2d/hull-random orient2d/sweep orient3d/sweep \
  incircle/sweep insphere/sweep; do
  run qelexp_bench_predicates "^coherent/$group/" "coherent-${group/\//-}"
done
for predicate in orient2d orient3d incircle insphere; do  # perturbed against plain
  for inputs in random near hard ties deepties; do
    run qelexp_bench_predicates "^perturbed/$predicate/$inputs/" "perturbed-$predicate-$inputs"
  done
  for inputs in random ties deepties; do
    run qelexp_bench_predicates "^perturbed-inorder/$predicate/$inputs/" "perturbed-inorder-$predicate-$inputs"
  done
done
for kind in filtered exact; do
  for predicate in orient2d incircle; do
    run qelexp_bench_predicates "^threads/$kind/$predicate/" "threads-$kind-$predicate"
  done
done
# A process per memory row: each reports its own peak resident size.
for row in incircle/hard/Ours_1e7_bracketed incircle/hard/Ours_1e7_held sum/Ours_1e7_held sum/mpq_class_1e7; do
  run qelexp_bench_predicates "^memory/$row/" "memory-${row//\//-}"
done
for query in orient2d-1 orient2d-3 orient3d-lp orient3d-tp; do  # constructed points
  for inputs in random near; do run qelexp_bench_constructed "^constructed/$query/$inputs/" "constructed-$query-$inputs"; done
done
# Every predicate on every kind of constructed point, against CGAL Epeck.
for predicate in orient2d incircle dot2 compare-x2 orient3d insphere orient2dxy dot3 compare-x3; do
  run qelexp_bench_constructed "^constructed/$predicate/" "constructed-$predicate"
done
for algorithm in delaunay2 delaunay3 hull2; do  # CGAL's algorithms on both kernels
  run qelexp_bench_cgal "^cgal/$algorithm/" "cgal-$algorithm"
done
for words in 2 4 8 16 64 256 400 1024 4096 16384 65536; do
  run qelexp_bench_kernels "^product/$words/" "product-$words"
done
for words in 2 4 8 16 64 256 400 1024 4096 16384 65536; do
  run qelexp_bench_kernels "^sum/$words/" "sum-$words"
done
run qelexp_bench_kernels "^(alloc|vector)/" arena

python3 "$here/report.py" "$out" | tee "$out/table.txt"
gnuplot "$out/products.gp" && echo "Plot: $out/products.png"
