// qelexp: the library's robustness picture and an exact evaluator of
// geometric predicates and sums on doubles.
#include "Commands.h"
#include "Output.h"
#include "Platform.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: qelexp demo [--out DIR]    draw naive against exact orientation signs\n"
    "       qelexp eval [FILE|-]       exact signs of predicates and sums, one a line\n"
    "       qelexp COMMAND --help      help on a command\n"
    "       qelexp --version\n";

// Prints and returns the status, so that a caller can end with a single return. The message is
// printed as given; unrecognised text from the command line goes through Escaped first.
int UsageError(const char* message) {
  std::fprintf(stderr, "qelexp: %s\n%s", message, kUsage);
  return Qelexp::kExitUsage;
}

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("missing command");
  const char* command = argv[1];
  const bool help = std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0;
  if (help || std::strcmp(command, "--version") == 0) {
    // Help and version take nothing after them: `qelexp --help demo` has argc 3 and ends as a
    // usage error.
    if (argc > 2) {
      std::fprintf(stderr, "qelexp: unexpected argument '%s' after %s\n%s", Qelexp::Escaped(argv[2]).c_str(),
                   command, kUsage);
      return Qelexp::kExitUsage;
    }
    if (help) {
      Qelexp::Print("%s\nExact arithmetic on doubles with the QELExpExactArithmetic library.\n", kUsage);
    } else {
      Qelexp::Print("qelexp %s\n", QELEXP_VERSION);
    }
    return Qelexp::kExitOk;
  }
  // A subcommand receives only what follows its name: for `qelexp eval points.txt` argc is 3, so
  // RunEval gets a count of 1 and a pointer to points.txt.
  if (std::strcmp(command, "demo") == 0) return Qelexp::RunDemo(argc - 2, argv + 2);
  if (std::strcmp(command, "eval") == 0) return Qelexp::RunEval(argc - 2, argv + 2);
  std::fprintf(stderr, "qelexp: unknown command '%s'\n%s", Qelexp::Escaped(command).c_str(), kUsage);
  return Qelexp::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = Qelexp::Platform::Start(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return Qelexp::FinishOutput(Run(static_cast<int>(arguments.size()), pointers.data()));
}
