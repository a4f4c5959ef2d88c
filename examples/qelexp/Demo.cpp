// qelexp demo: the classic picture of a robustness failure. The orientation of
// p = (0.5 + x u, 0.5 + y u) against q = (12, 12) and r = (24, 24), u = 2^-53,
// for x, y = 0 .. 255: every p with x = y lies on the line through q and r,
// the others lie above or below it by a few ulps.
#include "Commands.h"
#include "ConstructedDemo.h"
#include "Naive.h"
#include "Output.h"
#include "Picture.h"
#include "Platform.h"
#include "SignPictures.h"

#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace Qelexp {
namespace {

constexpr int kSide = kSignSide;
constexpr double kUlpStep = 0x1p-53;
constexpr double kQ[2] = {12.0, 12.0};
constexpr double kR[2] = {24.0, 24.0};

constexpr SignCaption kCaption = {"X (UNITS OF U)",
                                  "Y (UNITS OF U)",
                                  "+1 ABOVE",
                                  "0 ON THE LINE",
                                  "-1 BELOW",
                                  {"ORIENT2D(P, Q, R), Q = (12, 12), R = (24, 24),", "P = (0.5 + X U, 0.5 + Y U), U = 2^-53"}};

void PointAt(int x, int y, double* p) {
  p[0] = 0.5 + x * kUlpStep;
  p[1] = 0.5 + y * kUlpStep;
}

struct Signs {
  SignGrid naive;
  SignGrid exact;
};

constexpr const char* kUsage = "Usage: qelexp demo [--out DIR]\n";

void PrintHelp() {
  Print("%s", kUsage);
  Print(
      "\n"
      "Draws the orientation of p = (0.5 + x u, 0.5 + y u) against q = (12, 12)\n"
      "and r = (24, 24), u = 2^-53, for x and y from 0 to 255, once as the naive\n"
      "double evaluation (qx - px)(ry - py) - (qy - py)(rx - px) gives it and once\n"
      "exactly. Every p with x = y lies on the line through q and r.\n"
      "\n"
      "Writes three 8-bit RGB PNG pictures into DIR (default demo-output/, created\n"
      "when missing): naive.png and exact.png, one panel each, and\n"
      "naive-vs-exact.png with both side by side. Each panel is 256 x 256 pixels,\n"
      "one pixel per point, x to the right and y upward, with its title, axes\n"
      "scaled from 0 to 255 in units of u, and the colour key below. Colours:\n"
      "blue (66,117,196) for +1 (p above the line), orange (240,168,48) for -1\n"
      "(below), near-black (16,16,16) for 0 (on the line). A picture is written to\n"
      "a temporary file beside it and renamed, so a failed write leaves none.\n"
      "\n"
      "Prints how many of the 65,536 naive signs are wrong, how many of the\n"
      "filtered predicate's calls its floating-point filter, its adaptive stage\n"
      "and its exact path decided, and the mean time of one exact evaluation.\n"
      "\n"
      "Options:\n"
      "  --out DIR   output folder\n"
      "  --help      this text\n");
  PrintIntersectionDemoHelp();
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "qelexp demo: %s\n%s(see qelexp demo --help)\n", message.c_str(), kUsage);
  return kExitUsage;
}

}  // namespace

int RunDemo(int argc, char** argv) {
  std::filesystem::path out = "demo-output";
  bool help = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      help = true;
    } else if (std::strcmp(argv[i], "--out") == 0) {
      if (i + 1 == argc) return UsageError("--out needs a folder");
      out = Platform::PathFromText(argv[++i]);
    } else {
      return UsageError("unexpected argument '" + Escaped(argv[i]) + "'");
    }
  }
  if (help) {
    PrintHelp();
    return kExitOk;
  }

  if (!Picture::CanWritePng()) {
    std::fprintf(stderr, "qelexp demo: this qelexp was built without libpng; install it (libpng-dev) and rebuild\n");
    return kExitTrouble;
  }
  // A file size limit then fails the write with EFBIG, which is reported and
  // cleaned up, instead of killing the process with a temporary file left.
  Platform::KeepFileSizeLimitFromKilling();

  // One reference held over the whole sweep: the predicates' own Releases
  // then leave the arena in place instead of freeing it after every call, and
  // it is freed once at the end.
  static Signs signs;
  int wrong = 0, disagree = 0;
  QELExpPredicates::ResetStageCounts();
  QELExpSThreadAllocatorLifeCycle_AddRef();
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      double p[2];
      PointAt(x, y, p);
      const int naive = SignOf(NaiveOrient2d(p, kQ, kR));
      const int exact = QELExpPredicates::Orient2dExact(p, kQ, kR);
      if (QELExpPredicates::Orient2d(p, kQ, kR) != exact) ++disagree;
      signs.naive[y][x] = static_cast<signed char>(naive);
      signs.exact[y][x] = static_cast<signed char>(exact);
      if (naive != exact) ++wrong;
    }
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  const QELExpPredicates::StageCounts stages = QELExpPredicates::GetStageCounts();
  if (disagree != 0) {
    std::fprintf(stderr, "qelexp demo: the filtered and the exact predicate disagree on %d points\n", disagree);
    return kExitBadInput;
  }

  // Time the exact path alone as a caller without a reference of its own sees
  // it, the arena set up and freed in every call: batches of grid points
  // until a fifth of a second has passed.
  using Clock = std::chrono::steady_clock;
  long long calls = 0;
  volatile int sink = 0;
  const Clock::time_point start = Clock::now();
  Clock::duration elapsed{};
  do {
    for (int i = 0; i < 256; ++i, ++calls) {
      double p[2];
      PointAt(static_cast<int>(calls % kSide), static_cast<int>((calls / kSide) % kSide), p);
      sink = sink + QELExpPredicates::Orient2dExact(p, kQ, kR);
    }
    elapsed = Clock::now() - start;
  } while (elapsed < std::chrono::milliseconds(200));
  const double nanoseconds = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "qelexp demo: cannot create %s: %s\n", Escaped(Platform::PathText(out)).c_str(), ec.message().c_str());
    return kExitTrouble;
  }
  const std::filesystem::path files[] = {out / "naive.png", out / "exact.png", out / "naive-vs-exact.png"};
  if (!WritePicture(OnePanel("NAIVE DOUBLES", signs.naive, kCaption), files[0]) ||
      !WritePicture(OnePanel("EXACT", signs.exact, kCaption), files[1]) ||
      !WritePicture(TwoPanels("NAIVE DOUBLES", signs.naive, "EXACT", signs.exact, kCaption), files[2])) {
    return kExitTrouble;
  }

  Print("orient2d(p, q, r) for p = (0.5 + x u, 0.5 + y u), q = (12, 12), r = (24, 24), u = 2^-53,\n");
  Print("x and y from 0 to 255; the points with x = y are on the line.\n");
  Print("naive doubles: %d of %d signs are wrong\n", wrong, kSide * kSide);
  Print("filter: decided %llu of %d calls, the adaptive stage %llu, the exact path the other %llu\n",
        static_cast<unsigned long long>(kSide * kSide) - stages.adaptive - stages.exact, kSide * kSide,
        stages.adaptive, stages.exact);
  Print("exact path: %.0f ns per predicate (mean of %lld calls, each setting up and freeing the arena)\n",
        nanoseconds, calls);
  Print("pictures:\n");
  for (const std::filesystem::path& f : files) Print("  %s\n", Escaped(Platform::PathText(f)).c_str());
  if (!RunIntersectionDemo(out)) return kExitTrouble;
  return kExitOk;
}

}  // namespace Qelexp
