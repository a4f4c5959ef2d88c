#!/usr/bin/env bash
# Instructions per operation under callgrind for the rows of the speed goals:
# exact predicates (ours written plainly on the dyadic number, against CGAL's
# Mpzf), n x n products and sums (against mpn and cpp_int). Unlike the timed
# medians these counts do not move with the machine's load.
#   bench/instructions.sh [build dir] [row filter, an extended regex]
# The build dir must hold the release preset's two drivers,
# qelexp_kernel_instructions and qelexp_dyadic_instructions (make
# bench-instructions builds them). The table lands in
# <build dir>/instructions/table.txt.
set -euo pipefail

build=${1:-build/release}
filter=${2:-}
drivers="$build/bench"
out="$build/instructions"
mkdir -p "$out"
rm -f "$out"/callgrind.*

run() {  # driver, name, filter
  valgrind --tool=callgrind --dump-instr=no --dump-line=no --callgrind-out-file="$out/callgrind.$2" \
    --log-file="$out/$2.log" "$drivers/$1" "$3" > "$out/$2.rows" ||
    { echo "$1 failed, see $out/$2.log" >&2; exit 1; }
}
echo "Counting (callgrind, results in $out):"
# Every predicate row brackets its calls, so each one obtains and frees heap
# blocks; a process per row gives each the same heap history, and the count
# does not depend on which rows ran before it.
i=0
while read -r row; do
  i=$((i + 1))
  run qelexp_dyadic_instructions "predicates-$i" "^$row\$"
done < <("$drivers/qelexp_dyadic_instructions" --list "$filter")
echo "  predicates ($i rows)"
run qelexp_kernel_instructions kernels "$filter" && echo "  kernels"

# Every region is one dump: "desc: Trigger: Client Request: <row> <ops>" and
# its "totals:" line. Ratios are ours / peer within a group, as in the timed
# table.
for f in $(ls -v "$out"/callgrind.*); do
  awk '/^desc: Trigger: Client Request: / { row = $5; ops = $6 }
       /^totals: / { if (row != "") printf "%s %s %s\n", row, ops, $2 }' "$f"
done | awk '
  { n = split($1, part, "/"); impl = part[n]; group = substr($1, 1, length($1) - length(impl) - 1)
    per = $3 / $2
    if (!(group in seen)) { seen[group] = 1; order[++groups] = group }
    count[group]++; name[group, count[group]] = impl; value[group, impl] = per }
  END {
    printf "%-28s %-18s %14s   %s\n", "group", "implementation", "instructions", "ratios of ours to this peer"
    for (g = 1; g <= groups; g++) {
      group = order[g]
      for (i = 1; i <= count[group]; i++) {
        impl = name[group, i]; ratios = ""
        if (impl !~ /^Ours/) {
          for (j = 1; j <= count[group]; j++) {
            o = name[group, j]
            if (o ~ /^Ours/) ratios = ratios sprintf("  %s=%.2f", o, value[group, o] / value[group, impl])
          }
        }
        v = value[group, impl]
        printf "%-28s %-18s %14s  %s\n", group, impl, v < 100 ? sprintf("%.1f", v) : sprintf("%.0f", v), ratios
      }
    }
  }' | tee "$out/table.txt"
