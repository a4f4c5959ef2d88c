#include "Platform.h"

#include "Commands.h"

#include <cerrno>
#include <cstdlib>

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <shellapi.h>
#include <sys/stat.h>

namespace Qelexp::Platform {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> Start(int argc, char** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr && count == argc) {
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  } else {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  }
  if (wide != nullptr) LocalFree(wide);
  return arguments;
}

std::FILE* Open(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

std::filesystem::path PathFromText(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

double RegularFileSize(std::FILE* stream) {
  struct _stat64 st;
  if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
  return static_cast<double>(st.st_size);
}

double Position(std::FILE* stream) { return static_cast<double>(_ftelli64(stream)); }

void KeepFileSizeLimitFromKilling() {}

void EndForBrokenPipe() { std::_Exit(kExitTrouble); }

std::FILE* CreateTemporaryBeside(const std::filesystem::path& path, std::filesystem::path& temporary) {
  // _wsopen_s with _O_EXCL refuses a name that exists, so a clash only costs
  // another try with the next name.
  const unsigned long long start = GetTickCount64() ^ GetCurrentProcessId();
  for (unsigned long long i = 0; i < 100; ++i) {
    temporary = path;
    temporary += L"." + std::to_wstring(start + i) + L".tmp";
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                                    _S_IREAD | _S_IWRITE);
    if (error == 0) {
      std::FILE* out = _fdopen(fd, "wb");
      if (out == nullptr) _close(fd);
      return out;
    }
    if (error != EEXIST) {
      errno = error;
      return nullptr;
    }
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace Qelexp::Platform

#else

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace Qelexp::Platform {

std::vector<std::string> Start(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::FILE* Open(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::filesystem::path PathFromText(const std::string& text) { return text; }

std::string PathText(const std::filesystem::path& path) { return path.string(); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

double RegularFileSize(std::FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<double>(st.st_size);
}

double Position(std::FILE* stream) { return static_cast<double>(ftello(stream)); }

void KeepFileSizeLimitFromKilling() { std::signal(SIGXFSZ, SIG_IGN); }

void EndForBrokenPipe() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

std::FILE* CreateTemporaryBeside(const std::filesystem::path& path, std::filesystem::path& temporary) {
  std::string name = path.string() + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  temporary = name;
  // mkstemp makes the file private; a picture gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return out;
}

}  // namespace Qelexp::Platform

#endif
