// qelexp: the library's robustness picture and an exact evaluator of
// geometric predicates and sums on doubles.
#include "Commands.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintHelp() {
  std::printf(
      "Usage: qelexp demo [--out DIR]    draw naive against exact orientation signs\n"
      "       qelexp eval [FILE|-]       exact signs of predicates and sums, one a line\n"
      "       qelexp COMMAND --help      help on a command\n"
      "       qelexp --version\n"
      "\n"
      "Exact arithmetic on doubles with the QELExpExactArithmetic library.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp();
    return Qelexp::kExitUsage;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
    PrintHelp();
    return Qelexp::kExitOk;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::printf("qelexp %s\n", QELEXP_VERSION);
    return Qelexp::kExitOk;
  }
  if (std::strcmp(command, "demo") == 0) return Qelexp::RunDemo(argc - 2, argv + 2);
  if (std::strcmp(command, "eval") == 0) return Qelexp::RunEval(argc - 2, argv + 2);
  std::fprintf(stderr, "qelexp: unknown command '%s' (see qelexp --help)\n", command);
  return Qelexp::kExitUsage;
}
