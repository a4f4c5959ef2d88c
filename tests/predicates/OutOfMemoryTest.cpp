// The predicates when the heap refuses the arena's blocks: C++ callers get the
// arena's std::bad_alloc with their reference count as it was, C callers a
// status where they ask for one and an abort where they do not, and nobody
// a sign. Linked with the test archives, so the heap seam
// can refuse and the arena record can be read.
#include <QELExpConstructedPredicates.h>
#include <QELExpPerturbedPredicates.h>
#include <QELExpPredicates.h>
#include <qelexp_predicates.h>

#include "arena/ThreadArena.h"
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

namespace {

// Exactly collinear and coplanar points (on x = y), and cocircular and
// cospherical ones (corners of a box): the filters cannot decide them, and
// with coordinates of very different sizes their differences round, so that
// no stage before the exact path has the determinant exactly and every call
// needs it.
const double kLine[][2] = {{0.1, 0.1}, {3e10, 3e10}, {7.3e15, 7.3e15}};
const double kPlane[][3] = {{0.1, 0.1, 0.7}, {3e10, 3e10, 1.1e11}, {7.3e15, 7.3e15, 1e9}, {0.3, 0.3, 7e12}};
const double k2[][2] = {{0.1, 0.3}, {3e10, 0.3}, {3e10, 7e12}, {0.1, 7e12}};
const double k3[][3] = {{0.1, 0.3, 0.7}, {3e10, 7e12, 0.7}, {3e10, 0.3, 1.1e11}, {0.1, 7e12, 1.1e11},
                        {3e10, 7e12, 1.1e11}};

struct Call {
  const char* name;
  int (*cxx)();
  int (*c)();
  int (*checked)(int* sign);
};

const Call kCalls[] = {
    {"orient2d", [] { return QELExpPredicates::Orient2d(kLine[0], kLine[1], kLine[2]); },
     [] { return qelexp_orient2d(kLine[0], kLine[1], kLine[2]); },
     [](int* s) { return qelexp_orient2d_checked(kLine[0], kLine[1], kLine[2], s); }},
    {"orient2d exact", [] { return QELExpPredicates::Orient2dExact(kLine[0], kLine[1], kLine[2]); },
     [] { return qelexp_orient2d_exact(kLine[0], kLine[1], kLine[2]); },
     [](int* s) { return qelexp_orient2d_checked(kLine[0], kLine[1], kLine[2], s); }},
    {"orient3d", [] { return QELExpPredicates::Orient3d(kPlane[0], kPlane[1], kPlane[2], kPlane[3]); },
     [] { return qelexp_orient3d(kPlane[0], kPlane[1], kPlane[2], kPlane[3]); },
     [](int* s) { return qelexp_orient3d_checked(kPlane[0], kPlane[1], kPlane[2], kPlane[3], s); }},
    {"orient3d exact", [] { return QELExpPredicates::Orient3dExact(kPlane[0], kPlane[1], kPlane[2], kPlane[3]); },
     [] { return qelexp_orient3d_exact(kPlane[0], kPlane[1], kPlane[2], kPlane[3]); },
     [](int* s) { return qelexp_orient3d_checked(kPlane[0], kPlane[1], kPlane[2], kPlane[3], s); }},
    {"incircle", [] { return QELExpPredicates::InCircle(k2[0], k2[1], k2[2], k2[3]); },
     [] { return qelexp_incircle(k2[0], k2[1], k2[2], k2[3]); },
     [](int* s) { return qelexp_incircle_checked(k2[0], k2[1], k2[2], k2[3], s); }},
    {"incircle exact", [] { return QELExpPredicates::InCircleExact(k2[0], k2[1], k2[2], k2[3]); },
     [] { return qelexp_incircle_exact(k2[0], k2[1], k2[2], k2[3]); },
     [](int* s) { return qelexp_incircle_checked(k2[0], k2[1], k2[2], k2[3], s); }},
    {"insphere", [] { return QELExpPredicates::InSphere(k3[0], k3[1], k3[2], k3[3], k3[4]); },
     [] { return qelexp_insphere(k3[0], k3[1], k3[2], k3[3], k3[4]); },
     [](int* s) { return qelexp_insphere_checked(k3[0], k3[1], k3[2], k3[3], k3[4], s); }},
    {"insphere exact", [] { return QELExpPredicates::InSphereExact(k3[0], k3[1], k3[2], k3[3], k3[4]); },
     [] { return qelexp_insphere_exact(k3[0], k3[1], k3[2], k3[3], k3[4]); },
     [](int* s) { return qelexp_insphere_checked(k3[0], k3[1], k3[2], k3[3], k3[4], s); }},
};

class PredicatesOutOfMemoryTest : public FaultyHeapTest {};

TEST_F(PredicatesOutOfMemoryTest, NoSignAndTheReferenceCountAsItWas) {
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.name);
    ASSERT_EQ(call.cxx(), 0);  // the heap works: the true sign
    for (const std::int64_t held : {0, 1, 3}) {
      SCOPED_TRACE(held);
      for (std::int64_t i = 0; i < held; ++i) QELExpSThreadAllocatorLifeCycle_AddRef();
      // The caller's own reference keeps the arena in use, so the refusal has
      // to come from a new block; without one the arena is idle and the
      // first request already goes to the heap.
      if (held > 0) LeaveRoom(0);
      FaultyHeap::FailAt(0, true);
      EXPECT_THROW(call.cxx(), std::bad_alloc);
      EXPECT_EQ(Arena()._refCount, held);
      int sign = 99;
      EXPECT_EQ(call.checked(&sign), QELEXP_NO_MEMORY);
      EXPECT_EQ(sign, 0);
      EXPECT_EQ(Arena()._refCount, held);
      // Without a status there is no value to give: the call does not return.
      EXPECT_DEATH(call.c(), "out of memory in the exact evaluation");
      FaultyHeap::Clear();
      EXPECT_EQ(call.cxx(), 0);
      EXPECT_EQ(call.c(), 0);
      EXPECT_EQ(call.checked(&sign), QELEXP_OK);
      EXPECT_EQ(sign, 0);
      for (std::int64_t i = 0; i < held; ++i) QELExpSThreadAllocatorLifeCycle_Release();
      EXPECT_EQ(Arena()._blockCount, 0u);
    }
  }
}

TEST_F(PredicatesOutOfMemoryTest, PerturbedTiesRunOutOfMemoryAnywhere) {
  // Four collinear points and five coplanar ones at a scale beyond the lift
  // minors' filter: the plain exact path, the orientations of the
  // perturbation and its exact lift minors all take words. One coordinate
  // pair far below the others (t) keeps the stages from scaling the points
  // into their ranges. The heap refuses the block that a request at each of
  // many points along the way needs.
  const double s = 0x1p300, t = 0x1p-400;
  const double line[][2] = {{t, 2 * t}, {s, 2 * s}, {2 * s, 4 * s}, {-3 * s, -6 * s}};
  const double plane[][3] = {{t, 0, t}, {s, 0, s}, {0, s, s}, {s, s, 2 * s}, {2 * s, s, 3 * s}};
  struct Perturbed {
    const char* name;
    std::function<int()> cxx, c;  // c: the status of the checked C call
  };
  const Perturbed perturbed[] = {
      {"incircle", [&] { return QELExpPredicates::InCirclePerturbed(line[0], line[1], line[2], line[3]); },
       [&] {
         int sign = 0;
         return qelexp_incircle_perturbed_checked(line[0], line[1], line[2], line[3], &sign);
       }},
      {"insphere",
       [&] { return QELExpPredicates::InSpherePerturbed(plane[0], plane[1], plane[2], plane[3], plane[4]); },
       [&] {
         int sign = 0;
         return qelexp_insphere_perturbed_checked(plane[0], plane[1], plane[2], plane[3], plane[4], &sign);
       }},
  };
  for (const Perturbed& call : perturbed) {
    SCOPED_TRACE(call.name);
    QELExpSThreadAllocatorLifeCycle_AddRef();
    const int sign = call.cxx();
    // The call gives its words back when it returns: what it holds at its
    // peak is the least room in the current block with which it needs no new
    // block, found by bisection (more room never needs more blocks).
    std::uint64_t low = 0, high = 1;
    while (high < QELExpDetail::kBlockWords && RefusedWithRoom(high, call.cxx)) high *= 2;
    while (low < high) {
      const std::uint64_t mid = low + (high - low) / 2;
      if (RefusedWithRoom(mid, call.cxx)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    const std::uint64_t words = low;
    QELExpSThreadAllocatorLifeCycle_Release();
    ASSERT_NE(sign, 0);
    ASSERT_GT(words, 0u);
    for (std::uint64_t room = 0; room < words; room += words / 40 + 1) {
      SCOPED_TRACE(room);
      QELExpSThreadAllocatorLifeCycle_AddRef();
      EXPECT_TRUE(RefusedWithRoom(room, call.cxx));
      EXPECT_EQ(Arena()._refCount, 1);
      int status = 0;
      EXPECT_FALSE(RefusedWithRoom(room, [&] { status = call.c(); }));
      EXPECT_EQ(status, QELEXP_NO_MEMORY);
      EXPECT_EQ(Arena()._refCount, 1);
      QELExpSThreadAllocatorLifeCycle_Release();
    }
    QELExpSThreadAllocatorLifeCycle_AddRef();
    int got = 0;
    EXPECT_FALSE(RefusedWithRoom(words, [&] { got = call.cxx(); }));
    EXPECT_EQ(got, sign);
    QELExpSThreadAllocatorLifeCycle_Release();
    EXPECT_EQ(Arena()._blockCount, 0u);
  }
}

TEST_F(PredicatesOutOfMemoryTest, ABatchStopsWhereMemoryRanOut) {
  // A decided query, then collinear ones whose differences round, which
  // need the exact path.
  const double points[] = {0, 0, 1, 0, 0, 1, 3e10, 3e10, 0.1, 0.1, 7.3e15, 7.3e15};
  const std::uint32_t queries[] = {0, 1, 2, 4, 3, 5, 4, 5, 3, 0, 1, 2};
  signed char signs[4] = {99, 99, 99, 99};
  unsigned char statuses[4] = {99, 99, 99, 99};
  FaultyHeap::FailAt(0, true);
  EXPECT_EQ(qelexp_orient2d_batch(points, 6, queries, 4, signs, statuses), QELEXP_NO_MEMORY);
  EXPECT_EQ(signs[0], 1);
  EXPECT_EQ(statuses[0], QELEXP_OK);
  for (int q = 1; q < 4; ++q) {
    EXPECT_EQ(signs[q], 0);
    EXPECT_EQ(statuses[q], QELEXP_NO_MEMORY);
  }
  EXPECT_EQ(Arena()._refCount, 0);
  EXPECT_THROW(QELExpPredicates::Orient2dBatch(points, queries, signs), std::bad_alloc);
  EXPECT_EQ(Arena()._refCount, 0);
  FaultyHeap::Clear();
  EXPECT_EQ(qelexp_orient2d_batch(points, 6, queries, 4, signs, nullptr), 0);
  EXPECT_EQ(signs[1], 0);
  EXPECT_EQ(signs[2], 0);
  EXPECT_EQ(signs[3], 1);
  EXPECT_EQ(Arena()._blockCount, 0u);
}

TEST_F(PredicatesOutOfMemoryTest, ABatchWithoutTheCallersReferenceFreesWhatItUsed) {
  // Collinear queries only: all of them take the exact path, and the batch
  // is gone from the arena when it returns.
  std::vector<double> points;
  for (int i = 0; i < 64; ++i) {
    const double t = 0.1 * (i + 1) * std::ldexp(1.0, 7 * (i % 8));
    points.insert(points.end(), {t, t});
  }
  std::vector<std::uint32_t> queries;
  for (std::uint32_t q = 0; q < 5000; ++q) queries.insert(queries.end(), {q % 64, (q * 7 + 1) % 64, (q * 13 + 5) % 64});
  std::vector<signed char> signs(5000, 99);
  QELExpPredicates::Orient2dBatch(points, queries, signs);
  for (const signed char s : signs) ASSERT_EQ(s, 0);
  EXPECT_EQ(Arena()._refCount, 0);
  EXPECT_EQ(Arena()._blockCount, 0u);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
}

TEST_F(PredicatesOutOfMemoryTest, ConstructedPointsRunOutOfMemoryWithTheReferenceCountAsItWas) {
  // A point of the diagonal constructed as an intersection, against two
  // explicit points of the diagonal far apart: collinear, so the exact path
  // decides; then a batch of such queries after a decided one.
  using QELExpPredicates::Point2;
  const double a[2] = {0, 1}, b[2] = {1, 0};
  const Point2 p = Point2::Intersection(kLine[0], kLine[2], a, b);
  const Point2 q = Point2::Explicit(kLine[1]), r = Point2::Explicit(kLine[2]), s = Point2::Explicit(a);
  qelexp_point2 c[4];
  ASSERT_EQ(qelexp_point2_intersection(&c[0], kLine[0], kLine[2], a, b), QELEXP_OK);
  ASSERT_EQ(qelexp_point2_explicit(&c[1], kLine[1]), QELEXP_OK);
  ASSERT_EQ(qelexp_point2_explicit(&c[2], kLine[2]), QELEXP_OK);
  ASSERT_EQ(qelexp_point2_explicit(&c[3], a), QELEXP_OK);
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "single");
    FaultyHeap::FailAt(0, true);
    if (batch) {
      const std::vector<Point2> points = {p, q, r, s};
      const std::uint32_t queries[] = {0, 1, 3, 0, 1, 2, 2, 1, 0};
      signed char signs[3] = {99, 99, 99};
      unsigned char statuses[3] = {99, 99, 99};
      EXPECT_EQ(qelexp_orient2d_points_batch(c, 4, queries, 3, signs, statuses), QELEXP_NO_MEMORY);
      EXPECT_EQ(signs[0], 1);  // (0, 1) left of the diagonal upwards
      EXPECT_EQ(statuses[0], QELEXP_OK);
      for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(signs[k], 0);
        EXPECT_EQ(statuses[k], QELEXP_NO_MEMORY);
      }
      EXPECT_THROW(QELExpPredicates::Orient2dBatch(points, queries, signs), std::bad_alloc);
    } else {
      EXPECT_THROW(QELExpPredicates::Orient2d(p, q, r), std::bad_alloc);
      EXPECT_THROW(QELExpPredicates::InCircleExact(p, q, r, s), std::bad_alloc);
      int sign = 99;
      EXPECT_EQ(qelexp_orient2d_points_checked(&c[0], &c[1], &c[2], &sign), QELEXP_NO_MEMORY);
      EXPECT_EQ(sign, 0);
      // A construction whose denominator is zero needs the exact path too.
      qelexp_point2 out;
      out.kind = 7;
      EXPECT_EQ(qelexp_point2_intersection(&out, kLine[0], kLine[1], kLine[1], kLine[2]), QELEXP_NO_MEMORY);
      EXPECT_EQ(out.kind, 7);
      EXPECT_THROW(Point2::Intersection(kLine[0], kLine[1], kLine[1], kLine[2]), std::bad_alloc);
    }
    EXPECT_EQ(Arena()._refCount, 0);
    FaultyHeap::Clear();
    EXPECT_EQ(QELExpPredicates::Orient2d(p, q, r), 0);
    EXPECT_EQ(Arena()._blockCount, 0u);
  }
}

}  // namespace
