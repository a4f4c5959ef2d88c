// The companion of the robustness picture, for a constructed point. Two nearly
// parallel lines, through a = (A, ay + x u), b = (B, by) and through
// c = (A, cy + y u), d = (B, dy), u = 2^-58 (one ulp of ay and cy), meet at p;
// the picture shows the orientation of p against the vertical line through
// q = (X0, 0) and r = (X0, 1024), for x, y = 0 .. 255.
//
// The numbers are chosen so that the exact answer is simple: a and c share
// their x, so do b and d, and the two lines' heights differ by h at A and by
// h - k at B with k = h / 1024. Moving a and c by the same amount (x = y)
// moves both lines alike and keeps p at x = A + 1024 (B - A) = X0, exactly on
// the line q r; otherwise p lies right of it when x > y and left when x < y.
// The naive construction rounds p to doubles first: the lines cross at an
// angle of about 8.5e-8 radians, so its rounding errors are magnified into
// many ulps of a and c.
#include "ConstructedDemo.h"

#include "Naive.h"
#include "Output.h"
#include "Picture.h"
#include "Platform.h"
#include "SignPictures.h"

#include <QELExpConstructedPredicates.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <cstdio>
#include <string>

namespace Qelexp {
namespace {

constexpr int kSide = kSignSide;
constexpr double kUlpStep = 0x1p-58;
constexpr double kA = 0x1.3333333333p-2;   // about 0.3
constexpr double kB = 0x1.199999999ap-1;   // about 0.55
constexpr double kAy = 0x1.47ae147ae147bp-6;  // 0.02
constexpr double kH = 0x3p-14;
constexpr double kCy = kAy + kH;             // exact
constexpr double kBy = 0x1.6666666666666p-1;  // 0.7
constexpr double kDy = kBy + kH - kH / 1024;  // exact
constexpr double kX0 = kA + 1024 * (kB - kA);  // exact: 256.30000000023283

struct Lines {
  double a[2], b[2], c[2], d[2];
};

Lines LinesAt(int x, int y) {
  return {{kA, kAy + x * kUlpStep}, {kB, kBy}, {kA, kCy + y * kUlpStep}, {kB, kDy}};
}

// The textbook construction in doubles: p = a + t (b - a) with
// t = ((c - a) x (d - c)) / ((b - a) x (d - c)).
void NaiveIntersection(const Lines& l, double* p) {
  const double ux = l.b[0] - l.a[0], uy = l.b[1] - l.a[1], vx = l.d[0] - l.c[0], vy = l.d[1] - l.c[1];
  const double t = ((l.c[0] - l.a[0]) * vy - (l.c[1] - l.a[1]) * vx) / (ux * vy - uy * vx);
  p[0] = l.a[0] + t * ux;
  p[1] = l.a[1] + t * uy;
}

struct Signs {
  SignGrid naive;
  SignGrid exact;
};

constexpr SignCaption kCaption = {
    "X (ULPS OF A)",
    "Y (ULPS OF C)",
    "+1",
    "0 P ON THE LINE QR",
    "-1",
    {"ORIENT2D(P, Q, R), P = AB X CD, TWO LINES AT AN ANGLE OF ABOUT 8.5E-8,",
     "A AND C MOVED BY X AND Y ULPS (2^-58); P ON THE LINE QR WHEN X = Y"}};

}  // namespace

void PrintIntersectionDemoHelp() {
  Print(
      "\n"
      "Then the same for a constructed point: p, the intersection of two lines at\n"
      "an angle of about 8.5e-8 radians whose points a and c move by x and y ulps\n"
      "(2^-58), against a line through q and r that p lies on exactly when x = y.\n"
      "Writes intersection-naive.png (p constructed in doubles, then the exact\n"
      "predicate on the rounded point), intersection-exact.png\n"
      "(QELExpPredicates::Orient2d on Point2::Intersection) and\n"
      "intersection-naive-vs-exact.png, in the same colours, and prints how many\n"
      "naive signs are wrong.\n");
}

bool RunIntersectionDemo(const std::filesystem::path& out) {
  static Signs signs;
  const double q[2] = {kX0, 0}, r[2] = {kX0, 1024};
  const QELExpPredicates::Point2 pq = QELExpPredicates::Point2::Explicit(q), pr = QELExpPredicates::Point2::Explicit(r);
  int wrong = 0, disagree = 0;
  QELExpPredicates::ResetStageCounts();
  // One reference over the sweep, as in the first picture.
  QELExpSThreadAllocatorLifeCycle_AddRef();
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Lines l = LinesAt(x, y);
      double rounded[2];
      NaiveIntersection(l, rounded);
      const int naive = QELExpPredicates::Orient2dExact(rounded, q, r);
      const QELExpPredicates::Point2 p = QELExpPredicates::Point2::Intersection(l.a, l.b, l.c, l.d);
      const int exact = QELExpPredicates::Orient2dExact(p, pq, pr);
      if (QELExpPredicates::Orient2d(p, pq, pr) != exact) ++disagree;
      signs.naive[y][x] = static_cast<signed char>(naive);
      signs.exact[y][x] = static_cast<signed char>(exact);
      if (naive != exact) ++wrong;
    }
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  const unsigned long long pastFilter = QELExpPredicates::GetStageCounts().exact;
  if (disagree != 0) {
    std::fprintf(stderr, "qelexp demo: the filtered and the exact predicate disagree on %d constructed points\n",
                 disagree);
    return false;
  }

  const std::filesystem::path files[] = {out / "intersection-naive.png", out / "intersection-exact.png",
                                         out / "intersection-naive-vs-exact.png"};
  if (!WritePicture(OnePanel("NAIVE CONSTRUCTION", signs.naive, kCaption), files[0]) ||
      !WritePicture(OnePanel("EXACT", signs.exact, kCaption), files[1]) ||
      !WritePicture(TwoPanels("NAIVE CONSTRUCTION", signs.naive, "EXACT", signs.exact, kCaption), files[2])) {
    return false;
  }

  Print("\norient2d(p, q, r) for p the intersection of ab and cd, two lines at an angle of about 8.5e-8,\n");
  Print("a and c moved by x and y ulps (2^-58), x and y from 0 to 255; p is on the line qr when x = y.\n");
  Print("naive construction: %d of %d signs are wrong (p rounded to doubles, then the exact predicate)\n", wrong,
              kSide * kSide);
  Print("constructed point: the filters decided %llu of %d calls, the rest took the exact path\n",
              static_cast<unsigned long long>(kSide * kSide) - pastFilter, kSide * kSide);
  Print("pictures:\n");
  for (const std::filesystem::path& f : files) Print("  %s\n", Escaped(Platform::PathText(f)).c_str());
  return true;
}

}  // namespace Qelexp
