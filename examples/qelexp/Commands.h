// The subcommands of qelexp. Each returns the process's exit status.
#ifndef QELEXP_EXAMPLES_QELEXP_COMMANDS_H
#define QELEXP_EXAMPLES_QELEXP_COMMANDS_H

namespace Qelexp {

int RunDemo(int argc, char** argv);
int RunEval(int argc, char** argv);

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;  // eval: at least one line was bad
constexpr int kExitUsage = 2;     // unknown option, unreadable file, unwritable output

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_COMMANDS_H
