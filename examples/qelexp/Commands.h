// The subcommands of qelexp. Each returns the process's exit status; main
// then flushes and closes standard output, which may still turn a run into a
// failure.
#ifndef QELEXP_EXAMPLES_QELEXP_COMMANDS_H
#define QELEXP_EXAMPLES_QELEXP_COMMANDS_H

namespace Qelexp {

int RunDemo(int argc, char** argv);
int RunEval(int argc, char** argv);

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // eval: at least one line was bad; demo: the predicates disagree
constexpr int kExitUsage = 2;     // unknown command or option, missing or extra argument
constexpr int kExitTrouble = 2;   // unreadable input, failed write of the output or of a picture

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_COMMANDS_H
