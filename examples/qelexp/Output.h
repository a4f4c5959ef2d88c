// Standard output that remembers its first failure, and the conventions every
// subcommand ends with: a failed write is reported as
// "qelexp: write error: <reason>" with a non-zero status, and a broken pipe
// ends the run quietly, killed by SIGPIPE as a pipeline expects (on Windows,
// which has no such signal, with status 2).
#ifndef QELEXP_EXAMPLES_QELEXP_OUTPUT_H
#define QELEXP_EXAMPLES_QELEXP_OUTPUT_H

#include <cstdio>
#include <string>

namespace Qelexp {

/// printf to standard output, then a check of its error flag.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);

/// Whether a write to standard output has failed so far.
bool OutputFailed();

/// Checks the error flag of `stream` after a write; on a new failure records
/// errno and returns false. A broken pipe does not return: the process ends
/// by SIGPIPE (Platform::EndForBrokenPipe).
bool CheckWrite(std::FILE* stream, int& savedErrno);

/// Records a failed write to standard output that was detected elsewhere, for
/// FinishOutput to report.
void NoteOutputError(int error);

/// Prints "qelexp: write error: <what>" on standard error.
void ReportWriteError(const std::string& what);

/// Flushes and closes standard output at the end of a run. Returns `status`
/// when everything written arrived, otherwise reports the write error and
/// returns kExitTrouble.
int FinishOutput(int status);

/// Text with every byte outside printable ASCII written as \xNN (and a
/// backslash as \\), safe to echo to a terminal.
std::string Escaped(const std::string& text);

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_OUTPUT_H
