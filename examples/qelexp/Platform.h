// What the command needs from the operating system beyond standard C++: its
// arguments, files by name, the terminal, and the end of a pipeline. POSIX
// and Windows differ in each; the rest of the command is the same on both.
//
// Text is UTF-8 inside the command. On Windows the arguments come from the
// wide command line and file names go to the wide functions, so any name
// works, not only those of the ANSI code page.
#ifndef QELEXP_EXAMPLES_QELEXP_PLATFORM_H
#define QELEXP_EXAMPLES_QELEXP_PLATFORM_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <stdio.h>
#endif

namespace Qelexp::Platform {

/// Prepares the process: standard input and output in binary mode on Windows
/// (the C library would otherwise turn "\n" into "\r\n" and stop reading at a
/// Ctrl-Z, which eval reports as a control character instead), and the
/// arguments as UTF-8, argv[0] included.
std::vector<std::string> Start(int argc, char** argv);

/// The file at a UTF-8 path, opened with fopen's `mode`; null with errno set
/// when it cannot be opened.
std::FILE* Open(const std::string& path, const char* mode);

/// A UTF-8 argument as a path, and a path as UTF-8 text.
std::filesystem::path PathFromText(const std::string& text);
std::string PathText(const std::filesystem::path& path);

/// The next byte of `in`, or EOF; the stream is read by one thread only, so
/// without its lock.
inline int ReadByte(std::FILE* in) {
#if defined(_WIN32)
  return _getc_nolock(in);
#else
  return getc_unlocked(in);
#endif
}

/// Whether `stream` is a terminal.
bool IsTerminal(std::FILE* stream);
/// The size of the regular file behind `stream`, or -1 for anything else.
double RegularFileSize(std::FILE* stream);
/// The position of `stream` in bytes.
double Position(std::FILE* stream);

/// Lets a write beyond the file size limit fail with EFBIG rather than kill
/// the process (POSIX's SIGXFSZ; Windows has no such limit).
void KeepFileSizeLimitFromKilling();

/// Ends the process after a write found its reader gone: on POSIX by SIGPIPE,
/// as a pipeline expects, even when the parent left it ignored or blocked; on
/// Windows, which has no such signal, quietly with status 2.
[[noreturn]] void EndForBrokenPipe();

/// Opens a new file beside `path` for writing in binary, under a name no other
/// file has, with the usual permissions; null with errno set on failure.
/// `temporary` receives its path.
std::FILE* CreateTemporaryBeside(const std::filesystem::path& path, std::filesystem::path& temporary);

}  // namespace Qelexp::Platform

#endif  // QELEXP_EXAMPLES_QELEXP_PLATFORM_H
