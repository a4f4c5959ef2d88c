// qelexp eval's work on one input stream, apart from the command line, so that
// a fuzzer can drive it with text in memory.
#ifndef QELEXP_EXAMPLES_QELEXP_EVALUATOR_H
#define QELEXP_EXAMPLES_QELEXP_EVALUATOR_H

#include <cstdio>
#include <string>

namespace Qelexp {

struct EvalOptions {
  /// Terms between two compactions of a sum.
  int compactEvery = 1024;
  /// Progress on standard error when it is a terminal.
  bool progress = true;
};

struct EvalResult {
  /// kExitOk, kExitBadInput, or kExitTrouble for a read or write error.
  int status = 0;
  /// errno of a failed write to `out`; 0 when every write succeeded.
  int writeErrno = 0;
  /// errno of a failed read; 0 otherwise.
  int readErrno = 0;
};

/// Reads queries from `in` and writes exactly one answer line to `out` for
/// every line that is neither blank nor a comment, in order: the answer, or
/// "error" for a bad line, whose message goes to `err` prefixed with
/// "qelexp eval: <name>:<line>: ". Stops at the first failed write.
EvalResult EvaluateStream(std::FILE* in, std::FILE* out, std::FILE* err, const std::string& name,
                          const EvalOptions& options = {});

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_EVALUATOR_H
