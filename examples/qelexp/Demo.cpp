// qelexp demo: the classic picture of a robustness failure. The orientation of
// p = (0.5 + x u, 0.5 + y u) against q = (12, 12) and r = (24, 24), u = 2^-53,
// for x, y = 0 .. 255: every p with x = y lies on the line through q and r,
// the others lie above or below it by a few ulps.
#include "Commands.h"
#include "ImplicitDemo.h"
#include "Naive.h"
#include "Picture.h"

#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace Qelexp {
namespace {

constexpr int kSide = 256;
constexpr double kUlpStep = 0x1p-53;
constexpr double kQ[2] = {12.0, 12.0};
constexpr double kR[2] = {24.0, 24.0};

constexpr Rgb kPositive{66, 117, 196};  // p above the line: counterclockwise
constexpr Rgb kNegative{240, 168, 48};  // p below the line: clockwise
constexpr Rgb kZero{16, 16, 16};        // on the line
constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{24, 24, 24};

Rgb ColorOf(int sign) { return sign > 0 ? kPositive : sign < 0 ? kNegative : kZero; }

void PointAt(int x, int y, double* p) {
  p[0] = 0.5 + x * kUlpStep;
  p[1] = 0.5 + y * kUlpStep;
}

struct Signs {
  signed char naive[kSide][kSide];
  signed char exact[kSide][kSide];
};

// Panel pixel (i, j) shows x = i, y = kSide - 1 - j: y grows upward.
void Paint(Picture& picture, int left, int top, const signed char (&signs)[kSide][kSide]) {
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) picture.Set(left + x, top + kSide - 1 - y, ColorOf(signs[y][x]));
  }
}

Picture SideBySide(const Signs& s) {
  constexpr int margin = 16, band = 30, legend = 44;
  Picture picture(3 * margin + 2 * kSide, band + kSide + legend, kPaper);
  const int right = 2 * margin + kSide;
  picture.DrawText(margin, 8, "NAIVE DOUBLES", 2, kInk);
  picture.DrawText(right, 8, "EXACT", 2, kInk);
  Paint(picture, margin, band, s.naive);
  Paint(picture, right, band, s.exact);
  int x = margin;
  const int y = band + kSide + 8;
  const struct {
    Rgb color;
    const char* text;
  } keys[] = {{kPositive, "+1 ABOVE"}, {kZero, "0 ON THE LINE"}, {kNegative, "-1 BELOW"}};
  for (const auto& key : keys) {
    picture.FillRect(x, y, 10, 10, key.color);
    x = picture.DrawText(x + 14, y + 2, key.text, 1, kInk) + 18;
  }
  picture.DrawText(margin, y + 18, "ORIENT2D(P, Q, R), P = (0.5 + X U, 0.5 + Y U), Q = (12, 12), R = (24, 24), U = 2^-53",
                   1, kInk);
  return picture;
}

bool Write(const Picture& picture, const std::filesystem::path& path) {
  std::string error;
  if (picture.WritePng(path.string(), error)) return true;
  std::fprintf(stderr, "qelexp demo: %s\n", error.c_str());
  return false;
}

void PrintHelp() {
  std::printf(
      "Usage: qelexp demo [--out DIR]\n"
      "\n"
      "Draws the orientation of p = (0.5 + x u, 0.5 + y u) against q = (12, 12)\n"
      "and r = (24, 24), u = 2^-53, for x and y from 0 to 255, once as the naive\n"
      "double evaluation (qx - px)(ry - py) - (qy - py)(rx - px) gives it and once\n"
      "exactly. Every p with x = y lies on the line through q and r.\n"
      "\n"
      "Writes three 8-bit RGB PNG pictures into DIR (default demo-output/, created\n"
      "when missing): naive.png and exact.png, 256 x 256 pixels with x to the right\n"
      "and y upward, and naive-vs-exact.png with both side by side and labelled.\n"
      "Colours: blue (66,117,196) for +1 (p above the line), orange (240,168,48)\n"
      "for -1 (below), near-black (16,16,16) for 0 (on the line).\n"
      "\n"
      "Prints how many of the 65,536 naive signs are wrong, how many of the\n"
      "filtered predicate's calls its floating-point filter decided, and the mean\n"
      "time of one exact evaluation.\n"
      "\n"
      "Options:\n"
      "  --out DIR   output folder\n"
      "  --help      this text\n");
  PrintIntersectionDemoHelp();
}

}  // namespace

int RunDemo(int argc, char** argv) {
  std::filesystem::path out = "demo-output";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintHelp();
      return kExitOk;
    }
    if (std::strcmp(argv[i], "--out") == 0) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "qelexp demo: --out needs a folder (see qelexp demo --help)\n");
        return kExitUsage;
      }
      out = argv[++i];
    } else {
      std::fprintf(stderr, "qelexp demo: unexpected argument '%s' (see qelexp demo --help)\n", argv[i]);
      return kExitUsage;
    }
  }

  if (!Picture::CanWritePng()) {
    std::fprintf(stderr, "qelexp demo: this qelexp was built without libpng; install it (libpng-dev) and rebuild\n");
    return kExitUsage;
  }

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
  const unsigned long long pastFilter = QELExpPredicates::GetStageCounts().exact;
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
    std::fprintf(stderr, "qelexp demo: cannot create %s: %s\n", out.string().c_str(), ec.message().c_str());
    return kExitUsage;
  }
  Picture naive(kSide, kSide, kPaper), exact(kSide, kSide, kPaper);
  Paint(naive, 0, 0, signs.naive);
  Paint(exact, 0, 0, signs.exact);
  const std::filesystem::path files[] = {out / "naive.png", out / "exact.png", out / "naive-vs-exact.png"};
  if (!Write(naive, files[0]) || !Write(exact, files[1]) || !Write(SideBySide(signs), files[2])) return kExitUsage;

  std::printf("orient2d(p, q, r) for p = (0.5 + x u, 0.5 + y u), q = (12, 12), r = (24, 24), u = 2^-53,\n");
  std::printf("x and y from 0 to 255; the points with x = y are on the line.\n");
  std::printf("naive doubles: %d of %d signs are wrong\n", wrong, kSide * kSide);
  std::printf("filter: decided %llu of %d calls, the rest took the exact path\n",
              static_cast<unsigned long long>(kSide * kSide) - pastFilter, kSide * kSide);
  std::printf("exact path: %.0f ns per predicate (mean of %lld calls, each setting up and freeing the arena)\n",
              nanoseconds, calls);
  std::printf("pictures:\n");
  for (const std::filesystem::path& f : files) std::printf("  %s\n", f.string().c_str());
  if (!RunIntersectionDemo(out)) return kExitUsage;
  return kExitOk;
}

}  // namespace Qelexp
