// Regions for callgrind: each row of the instruction table is a loop of a
// known number of operations between a reset of callgrind's counters and a
// dump named after the row, so that the count per operation does not move
// with the machine's load. Outside valgrind the requests do nothing.
#ifndef QELEXP_BENCH_INSTRUCTIONCOUNTS_H
#define QELEXP_BENCH_INSTRUCTIONCOUNTS_H

#include <valgrind/callgrind.h>

#include <cstdio>
#include <regex>
#include <string>

namespace QELExpBench {

class InstructionRows {
 public:
  /// Rows whose name matches `filter` (ECMAScript, searched) are run; with
  /// `list` set their names are only printed.
  InstructionRows(const char* filter, bool list) : filter_(filter == nullptr ? "" : filter), list_(list) {}

  /// From the command line: [--list] [filter].
  static InstructionRows FromArguments(int argc, char** argv) {
    const bool list = argc > 1 && std::string(argv[1]) == "--list";
    const int at = list ? 2 : 1;
    return InstructionRows(argc > at ? argv[at] : "", list);
  }

  bool Wants(const std::string& row) const { return std::regex_search(row, filter_); }
  bool Listing() const { return list_; }

  /// Runs op(0) ... op(ops - 1) inside one region; warm-up calls run before
  /// it, so that first-use costs (an idle arena, a result's first storage)
  /// stay out of the count. The dump is named "<row> <ops>".
  template <class Op>
  void Run(const std::string& row, long ops, long warmUp, Op op) {
    if (!Wants(row)) return;
    if (list_) {
      std::printf("%s\n", row.c_str());
      return;
    }
    for (long i = 0; i < warmUp; ++i) op(i);
    CALLGRIND_ZERO_STATS;
    for (long i = 0; i < ops; ++i) op(i);
    const std::string name = row + " " + std::to_string(ops);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    std::printf("%s\n", name.c_str());
  }

 private:
  std::regex filter_;
  bool list_;
};

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_INSTRUCTIONCOUNTS_H
