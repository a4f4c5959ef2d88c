#include "Output.h"

#include "Commands.h"
#include "Platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace Qelexp {
namespace {

int gStdoutErrno = 0;  // errno of the first failed write to standard output

}  // namespace

bool CheckWrite(std::FILE* stream, int& savedErrno) {
  if (std::ferror(stream) == 0 || savedErrno != 0) return savedErrno == 0;
  savedErrno = errno != 0 ? errno : EIO;
  if (savedErrno == EPIPE) Platform::EndForBrokenPipe();
  return false;
}

void Print(const char* format, ...) {
  errno = 0;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  CheckWrite(stdout, gStdoutErrno);
}

bool OutputFailed() { return gStdoutErrno != 0; }

void NoteOutputError(int error) {
  if (gStdoutErrno == 0) gStdoutErrno = error;
}

void ReportWriteError(const std::string& what) {
  std::fprintf(stderr, "qelexp: write error: %s\n", what.c_str());
}

int FinishOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0) CheckWrite(stdout, gStdoutErrno);
  if (gStdoutErrno == 0) {
    errno = 0;
    if (std::fclose(stdout) != 0) {
      gStdoutErrno = errno != 0 ? errno : EIO;
      if (gStdoutErrno == EPIPE) Platform::EndForBrokenPipe();
    }
  }
  if (gStdoutErrno == 0) return status;
  ReportWriteError(std::strerror(gStdoutErrno));
  return kExitTrouble;
}

std::string Escaped(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      // The unsigned value keeps the index within 0 to 15: byte 0x1B gives digits 1 and 11,
      // written as \x1b.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace Qelexp
