// qelexp eval: exact signs of queries read one a line, next to what the naive
// double evaluation says, and correctly rounded exact sums.
#include "Commands.h"
#include "Evaluator.h"
#include "Output.h"
#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Qelexp {
namespace {

// Ends with its own newline because UsageError prints its closing hint directly after it, and
// PrintHelp starts its body with a blank line.
constexpr const char* kUsage = "Usage: qelexp eval [FILE|-]\n";

void PrintHelp() {
  Print("%s", kUsage);
  Print(
      "\n"
      "Reads one query a line from FILE (standard input when FILE is - or absent)\n"
      "and prints one line for each, in order: the exact sign (-1, 0 or 1), a\n"
      "space, and 'agree' when the naive double evaluation has the same sign,\n"
      "'naive=<sign>' when it has another, or 'naive=nan', 'naive=inf' or\n"
      "'naive=-inf' when the doubles gave that.\n"
      "\n"
      "Queries (points are given coordinate by coordinate):\n"
      "  orient2d ax ay bx by cx cy          > 0 when a, b, c turn counterclockwise\n"
      "  orient3d a b c d       (12 numbers) > 0 when d lies below the plane of\n"
      "                                        a, b, c (counterclockwise from above)\n"
      "  incircle a b c d        (8 numbers) > 0 when d lies inside the circle\n"
      "                                        through counterclockwise a, b, c\n"
      "  insphere a b c d e     (15 numbers) > 0 when e lies inside the sphere\n"
      "                                        through a, b, c, d (orient3d > 0)\n"
      "  sum x1 x2 ... xn                    the exact sum of the numbers\n"
      "\n"
      "The naive evaluation is the same determinant in doubles, or for sum the\n"
      "left-to-right double sum. For sum the line ends with the exact sum\n"
      "rounded to the nearest double (ties to even), printed with 17 significant\n"
      "digits, inf or -inf only when the sum rounds beyond the largest double.\n"
      "Example:\n"
      "  sum 1e16 1 -1e16   prints   1 naive=0 1\n"
      "\n"
      "Numbers are decimal, rounded to the nearest double, or C99 hexadecimal\n"
      "floating point such as 0x1.8p-3, which must be a double exactly (it is an\n"
      "error, not rounded, otherwise); subnormal numbers are accepted. Blank\n"
      "lines and everything from '#' to the end of a line are skipped and print\n"
      "nothing.\n"
      "\n"
      "Limits: a number is at most 4096 characters long; it must be finite\n"
      "after rounding (below 2^1024 in magnitude). A predicate line holds exactly\n"
      "its count of numbers; surplus words are counted, however many, but not\n"
      "read. A sum takes any count of numbers, and a line may be of any length.\n"
      "\n"
      "A bad line (unknown query, wrong count of numbers, a number that does not\n"
      "parse or overflows to infinity, a NaN or an infinity written out, or a NUL\n"
      "or other control character anywhere in the line, comments included)\n"
      "prints 'error' on standard output and a message naming the file and line\n"
      "on standard error; the other lines are still evaluated. Memory stays\n"
      "constant for any length of input, a single sum included. On a terminal,\n"
      "long inputs show progress on standard error.\n"
      "\n"
      "Exit status: 0 when every line was good, 1 when some line was bad, 2 for\n"
      "a usage error or when the input could not be read or the output not\n"
      "written.\n");
}

// The offending argument passes through Escaped before it reaches the terminal. Returning the
// status lets a caller report and leave in one statement.
int UsageError(const char* what, const char* argument) {
  std::fprintf(stderr, "qelexp eval: %s '%s'\n%s(see qelexp eval --help)\n", what, Escaped(argument).c_str(), kUsage);
  return kExitUsage;
}

}  // namespace

int RunEval(int argc, char** argv) {
  const char* path = nullptr;
  bool help = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      help = true;
    } else if (std::strcmp(argv[i], "-") != 0 && argv[i][0] == '-') {
      return UsageError("unexpected argument", argv[i]);
    } else if (path != nullptr) {
      return UsageError("extra argument", argv[i]);
    } else {
      path = argv[i];
    }
  }
  if (help) {
    PrintHelp();
    return kExitOk;
  }
  std::FILE* in = stdin;
  const bool useStdin = path == nullptr || std::strcmp(path, "-") == 0;
  if (!useStdin) {
    in = Platform::Open(path, "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "qelexp eval: cannot open %s: %s\n", Escaped(path).c_str(), std::strerror(errno));
      return kExitTrouble;
    }
  }
  const EvalResult r = EvaluateStream(in, stdout, stderr, useStdin ? "<stdin>" : path);
  if (!useStdin) std::fclose(in);
  if (r.writeErrno != 0) NoteOutputError(r.writeErrno);
  return r.status;
}

}  // namespace Qelexp
