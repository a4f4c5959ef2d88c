// Refused heap requests and oversized requests in every allocating operation.
//
// A heap request happens only when a new block (or table) is needed, so each
// probe first fills the current block up to a chosen number of free words and
// then refuses the next heap request. Growing the free room step by step moves
// the refusal from one word request of the operation to the next, until the
// whole operation fits and succeeds. After each refusal the operands must be
// as before (or in the documented state for the few exceptions), the arena
// record as before the request, and after a Reset the thread computes
// correctly again.

#include "oracle/GmpOracle.h"
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::kBlockWords;
using QELExpDetail::RingAccess;
using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

constexpr const char* kLengthErrorText = "Mallocator<T>::allocate() - Integer overflow.";

// Operands of one case. Every member holds a value that needs no storage or
// only a little, so a snapshot of all of them is always well defined.
struct Operands {
  Big big[3] = {Big(0), Big(0), Big(0)};
  Ring ring[3] = {Ring(0.0), Ring(0.0), Ring(0.0)};
  Field field[3] = {Field(0.0), Field(0.0), Field(0.0)};
};

// A representation copied out of the arena.
struct Rep {
  std::vector<unsigned int> words;
  int sign;
  int exponent;
  bool operator==(const Rep&) const = default;
};

Rep RepOf(const Big& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(x);
  return {{w.begin(), w.end()}, x.Sign(), 0};
}

Rep RepOf(const Ring& x) {
  Rep r = RepOf(RingAccess::Mantissa(x));
  r.exponent = RingAccess::Exponent(x);
  return r;
}

struct Snapshot {
  Rep big[3];
  Rep ring[3];
  Rep numerator[3];
  Rep denominator[3];
  int fieldSign[3];
};

Snapshot Snap(const Operands& x) {
  Snapshot s;
  for (int i = 0; i < 3; ++i) {
    s.big[i] = RepOf(x.big[i]);
    s.ring[i] = RepOf(x.ring[i]);
    s.numerator[i] = RepOf(FieldAccess::Numerator(x.field[i]));
    s.denominator[i] = RepOf(FieldAccess::Denominator(x.field[i]));
    s.fieldSign[i] = x.field[i].Sign();
  }
  return s;
}

// What a refused request may leave in slot 0 of its class.
enum class AfterFailure {
  kUnchanged,         // every operand exactly as before
  kBigTargetEmptied,  // big[0]: no words, its old sign
  kRingTargetEmptied, // ring[0]: no words, its old sign and exponent
  kFieldAssignable,   // field[0]: only destruction and assignment must work
};

struct Case {
  const char* name;
  std::function<void(Operands&)> build;
  // Runs the operation; returns the exact value of its result.
  std::function<mpq_class(Operands&)> run;
  // The exact value the result must have, from the operands before the run.
  std::function<mpq_class(const Operands&)> expect;
  AfterFailure after = AfterFailure::kUnchanged;
  // Word requests the operation makes, where the layers fix them; 0: not fixed.
  int requests = 0;
};

mpq_class V(const Big& x) { return mpq_class(Oracle::Value(x)); }
mpq_class V(const Ring& x) { return Oracle::Value(x); }
mpq_class V(const Field& x) { return Oracle::Value(x); }

// Operand words with long runs of ones and zeros, from a fixed seed.
std::vector<unsigned int> Pattern(std::size_t n, std::uint64_t seed) {
  Oracle::WordSource source(seed);
  std::vector<unsigned int> w = source.Words(n);
  w.front() |= 1;  // clean and
  w.back() |= 0x80000000u;  // with a non-zero top word
  return w;
}

void BuildBigs(Operands& x) {
  x.big[0] = Oracle::Make(Pattern(5, 1), QELExpSignPositive);
  x.big[1] = Oracle::Make(Pattern(3, 2), QELExpSignNegative);
  x.big[2] = Oracle::Make(Pattern(4, 3), QELExpSignUndefined);
}

void BuildRings(Operands& x) {
  x.ring[0] = Oracle::MakeRing(Pattern(4, 4), QELExpSignPositive, -40);
  x.ring[1] = Oracle::MakeRing(Pattern(3, 5), QELExpSignNegative, 75);
  x.ring[2] = Ring(-0.375);
}

void BuildLongRings(Operands& x) {
  x.ring[0] = Oracle::MakeRing(Pattern(420, 6), QELExpSignPositive, 3);
  x.ring[1] = Oracle::MakeRing(Pattern(410, 7), QELExpSignNegative, -9);
}

// Fractions with different denominators, so sums cross-multiply, and one
// whose larger exponent lies outside the window.
void BuildFields(Operands& x) {
  x.field[0] = Field(0.1) + Field(0.7);
  x.field[1] = FieldAccess::MakeCopy(Ring(3.0), Ring(7.0), -1);
  Field far(std::ldexp(1.0, 600));
  FieldAccess::SetParts(far, Ring(std::ldexp(1.0, 600)), Ring(3.0), 1);
  x.field[2] = std::move(far);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Big integers.
      {"big from int", [](Operands&) {}, [](Operands&) { return V(Big(-7)); },
       [](const Operands&) { return mpq_class(-7); }},
      {"big from word", [](Operands&) {}, [](Operands&) { return V(Big(9u, QELExpSignNegative)); },
       [](const Operands&) { return mpq_class(-9); }},
      {"big from two words", [](Operands&) {},
       [](Operands&) { return V(Big(1u, 2u, QELExpSignPositive)); },
       [](const Operands&) { return mpq_class(mpz_class("0x200000001")); }},
      {"big copy", BuildBigs, [](Operands& x) -> mpq_class { return V(Big(x.big[1])); },
       [](const Operands& x) -> mpq_class { return V(x.big[1]); }},
      {"big copy assignment into a shorter value",
       [](Operands& x) {
         BuildBigs(x);
         x.big[0] = Oracle::Make({1}, QELExpSignNegative);
       },
       [](Operands& x) {
         x.big[0] = x.big[2];
         return V(x.big[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.big[2]); }, AfterFailure::kBigTargetEmptied},
      {"big negation", BuildBigs, [](Operands& x) -> mpq_class { return V(-x.big[0]); },
       [](const Operands& x) -> mpq_class { return -V(x.big[0]); }},
      {"big sum", BuildBigs, [](Operands& x) -> mpq_class { return V(x.big[0] + x.big[1]); },
       [](const Operands& x) -> mpq_class { return V(x.big[0]) + V(x.big[1]); }, AfterFailure::kUnchanged, 1},
      {"big difference", BuildBigs, [](Operands& x) -> mpq_class { return V(x.big[1] - x.big[0]); },
       [](const Operands& x) -> mpq_class { return V(x.big[1]) - V(x.big[0]); }},
      {"big product", BuildBigs, [](Operands& x) -> mpq_class { return V(x.big[0] * x.big[1]); },
       [](const Operands& x) -> mpq_class { return V(x.big[0]) * V(x.big[1]); }, AfterFailure::kUnchanged, 1},
      {"big +=", BuildBigs,
       [](Operands& x) {
         x.big[0] += x.big[1];
         return V(x.big[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.big[0]) + V(x.big[1]); }},
      {"big -=, then -= itself", BuildBigs,
       [](Operands& x) {
         x.big[1] -= x.big[0];
         x.big[1] -= x.big[1];
         return V(x.big[1]);
       },
       [](const Operands&) { return mpq_class(0); }},
      {"big *= itself", BuildBigs,
       [](Operands& x) {
         x.big[0] *= x.big[0];
         return V(x.big[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.big[0]) * V(x.big[0]); }},
      // Dyadic numbers.
      {"ring from double", [](Operands&) {}, [](Operands&) { return V(Ring(-1.5)); },
       [](const Operands&) { return mpq_class(-3, 2); }},
      {"ring copy", BuildRings, [](Operands& x) -> mpq_class { return V(Ring(x.ring[0])); },
       [](const Operands& x) -> mpq_class { return V(x.ring[0]); }},
      {"ring copy assignment into a shorter value",
       [](Operands& x) {
         BuildRings(x);
         x.ring[0] = Oracle::MakeRing({3}, QELExpSignNegative, 17);
       },
       [](Operands& x) {
         x.ring[0] = x.ring[1];
         return V(x.ring[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.ring[1]); }, AfterFailure::kRingTargetEmptied},
      {"ring sum, exponents apart", BuildRings, [](Operands& x) -> mpq_class { return V(x.ring[0] + x.ring[1]); },
       [](const Operands& x) -> mpq_class { return V(x.ring[0]) + V(x.ring[1]); }, AfterFailure::kUnchanged, 2},
      {"ring difference", BuildRings, [](Operands& x) -> mpq_class { return V(x.ring[1] - x.ring[2]); },
       [](const Operands& x) -> mpq_class { return V(x.ring[1]) - V(x.ring[2]); }},
      {"ring zero minus", BuildRings, [](Operands& x) -> mpq_class { return V(Ring(0.0) - x.ring[1]); },
       [](const Operands& x) -> mpq_class { return -V(x.ring[1]); }},
      {"ring product", BuildRings, [](Operands& x) -> mpq_class { return V(x.ring[0] * x.ring[1]); },
       [](const Operands& x) -> mpq_class { return V(x.ring[0]) * V(x.ring[1]); }, AfterFailure::kUnchanged, 1},
      {"ring split product", BuildLongRings, [](Operands& x) -> mpq_class { return V(x.ring[0] * x.ring[1]); },
       [](const Operands& x) -> mpq_class { return V(x.ring[0]) * V(x.ring[1]); }},
      {"ring += itself", BuildRings,
       [](Operands& x) {
         x.ring[0] += x.ring[0];
         return V(x.ring[0]);
       },
       [](const Operands& x) -> mpq_class { return 2 * V(x.ring[0]); }},
      {"ring -=", BuildRings,
       [](Operands& x) {
         x.ring[1] -= x.ring[0];
         return V(x.ring[1]);
       },
       [](const Operands& x) -> mpq_class { return V(x.ring[1]) - V(x.ring[0]); }},
      {"ring *=", BuildRings,
       [](Operands& x) {
         x.ring[0] *= x.ring[1];
         return V(x.ring[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.ring[0]) * V(x.ring[1]); }},
      {"ring compare, exponents apart",
       [](Operands& x) {
         BuildRings(x);
         x.ring[1].FlipSign();
       },
       [](Operands& x) -> mpq_class { return mpq_class(x.ring[0].compare(x.ring[1])); },
       [](const Operands& x) -> mpq_class { return mpq_class(cmp(V(x.ring[0]), V(x.ring[1])) > 0 ? 1 : -1); }},
      // Fractions.
      {"field from double", [](Operands&) {}, [](Operands&) { return V(Field(0.625)); },
       [](const Operands&) { return mpq_class(5, 8); }},
      {"field copy", BuildFields, [](Operands& x) -> mpq_class { return V(Field(x.field[2])); },
       [](const Operands& x) -> mpq_class { return V(x.field[2]); }},
      {"field move construction",
       [](Operands& x) {
         BuildFields(x);
         x.field[0].swap(x.field[2]);
       },
       [](Operands& x) -> mpq_class { return V(Field(std::move(x.field[0]))); },
       [](const Operands& x) -> mpq_class { return V(x.field[0]); }, AfterFailure::kFieldAssignable},
      {"field copy assignment", BuildFields,
       [](Operands& x) {
         x.field[0] = x.field[2];
         return V(x.field[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.field[2]); }, AfterFailure::kFieldAssignable},
      {"field from parts", BuildRings,
       [](Operands& x) -> mpq_class { return V(FieldAccess::MakeCopy(x.ring[1], x.ring[0], 1)); },
       [](const Operands& x) -> mpq_class { return V(x.ring[1]) / V(x.ring[0]); }},
      {"field sum, equal denominators", [](Operands& x) { x.field[1] = Field(0.5); x.field[2] = Field(-3.25); },
       [](Operands& x) -> mpq_class { return V(x.field[1] + x.field[2]); },
       [](const Operands&) { return mpq_class(-11, 4); }},
      {"field sum, cross-multiplied", BuildFields, [](Operands& x) -> mpq_class { return V(x.field[0] + x.field[1]); },
       [](const Operands& x) -> mpq_class { return V(x.field[0]) + V(x.field[1]); }},
      {"field difference", BuildFields, [](Operands& x) -> mpq_class { return V(x.field[1] - x.field[2]); },
       [](const Operands& x) -> mpq_class { return V(x.field[1]) - V(x.field[2]); }},
      {"field zero minus", BuildFields, [](Operands& x) -> mpq_class { return V(Field(0.0) - x.field[1]); },
       [](const Operands& x) -> mpq_class { return -V(x.field[1]); }},
      {"field compare, cross-multiplied", BuildFields,
       [](Operands& x) -> mpq_class { return mpq_class(x.field[0].compare(x.field[2])); },
       [](const Operands& x) -> mpq_class { return mpq_class(cmp(V(x.field[0]), V(x.field[2])) > 0 ? 1 : -1); }},
      {"field Normalize", BuildFields,
       [](Operands& x) {
         x.field[0] = Field(std::ldexp(-1.0, 900));
         x.field[0].Normalize();
         return V(x.field[0]);
       },
       [](const Operands&) { return mpq_class(mpz_class(-1) << 900); },
       AfterFailure::kFieldAssignable},
      {"field ShiftExponents", BuildFields,
       [](Operands& x) {
         x.field[0].ShiftExponents(-333);
         return V(x.field[0]);
       },
       [](const Operands& x) -> mpq_class { return V(x.field[0]); }, AfterFailure::kFieldAssignable},
  };
  return cases;
}

class OutOfMemoryTest : public FaultyHeapTest {
 protected:
  void TearDown() override {
    FaultyHeapTest::TearDown();
    EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
    EXPECT_EQ(FaultyHeap::LiveTables(), 0);
  }

  static void ExpectRecordValid() {
    const auto& a = Arena();
    if (a._blockCount == 0) {
      EXPECT_EQ(a._blockTable, nullptr);
      EXPECT_EQ(a._currentBlock, nullptr);
      EXPECT_EQ(a._usedWords, 0u);
      EXPECT_EQ(a._tableCapacity, QELExpDetail::kInitialTableCapacity);
      return;
    }
    EXPECT_LE(a._blockCount, a._tableCapacity);
    EXPECT_EQ(a._currentBlock, a._blockTable[a._blockCount - 1]);
    EXPECT_LE(a._usedWords, kBlockWords);
  }

  static void AllocateWordsOrDie(std::uint64_t n) { ASSERT_NE(QELExpDetail::AllocateWords(n), nullptr); }

  struct Probe {
    bool threw = false;
    std::uint64_t wordsBeforeRefusal = 0;  // served from the old block
  };

  // One run with `room` free words and the next heap request refused.
  static Probe RunWithRoom(const Case& c, std::uint64_t room, const mpq_class& expected) {
    Probe p;
    ResetArena();
    FaultyHeap::Clear();
    {
      Operands x;
      c.build(x);
      Field spare(-0.75);
      const Snapshot before = Snap(x);
      LeaveRoom(room);
      const QELExpDetail::QELExpThreadArena record = Arena();
      const std::int64_t requestsBefore = FaultyHeap::Requests();
      FaultyHeap::FailAt(0);
      mpq_class got;
      try {
        got = c.run(x);
      } catch (const std::bad_alloc&) {
        p.threw = true;
      }
      FaultyHeap::FailAt(-1);
      if (!p.threw) {
        EXPECT_EQ(got, expected) << "room " << room;
        return p;
      }
      SCOPED_TRACE("refused with room " + std::to_string(room));
      // Exactly one heap request, the refused one; the arena as before it.
      EXPECT_EQ(FaultyHeap::Requests() - requestsBefore, 1);
      EXPECT_EQ(Arena()._blockTable, record._blockTable);
      EXPECT_EQ(Arena()._blockCount, record._blockCount);
      EXPECT_EQ(Arena()._currentBlock, record._currentBlock);
      EXPECT_EQ(Arena()._tableCapacity, record._tableCapacity);
      EXPECT_GE(Arena()._usedWords, record._usedWords);
      p.wordsBeforeRefusal = Arena()._usedWords - record._usedWords;
      ExpectRecordValid();
      ExpectOperandsAfterFailure(c, x, before, spare, true);
    }
    // The thread computes correctly again after a Reset.
    ResetArena();
    Operands fresh;
    c.build(fresh);
    EXPECT_EQ(c.run(fresh), expected);
    return p;
  }

  // `spare` is built before the failure, so that the assignment test needs no
  // storage; with `mayAllocate` a copy assignment is tried as well.
  static void ExpectOperandsAfterFailure(const Case& c, Operands& x, const Snapshot& before, Field& spare,
                                         bool mayAllocate) {
    Snapshot now = Snap(x);
    switch (c.after) {
      case AfterFailure::kUnchanged:
        break;
      case AfterFailure::kBigTargetEmptied:
        EXPECT_TRUE(now.big[0].words.empty());
        now.big[0].words = before.big[0].words;
        break;
      case AfterFailure::kRingTargetEmptied:
        EXPECT_TRUE(now.ring[0].words.empty());
        now.ring[0].words = before.ring[0].words;
        break;
      case AfterFailure::kFieldAssignable: {
        now.numerator[0] = before.numerator[0];
        now.denominator[0] = before.denominator[0];
        now.fieldSign[0] = before.fieldSign[0];
        x.field[0] = std::move(spare);
        EXPECT_EQ(V(x.field[0]), mpq_class(-3, 4));
        if (mayAllocate) {
          x.field[0] = x.field[1];
          EXPECT_EQ(V(x.field[0]), V(x.field[1]));
        }
        break;
      }
    }
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("operand " + std::to_string(i));
      EXPECT_EQ(now.big[i], before.big[i]);
      EXPECT_EQ(now.ring[i], before.ring[i]);
      EXPECT_EQ(now.numerator[i], before.numerator[i]);
      EXPECT_EQ(now.denominator[i], before.denominator[i]);
      EXPECT_EQ(now.fieldSign[i], before.fieldSign[i]);
    }
  }
};

TEST_F(OutOfMemoryTest, EveryWordRequestOfEveryOperationCanBeRefused) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The result with the real heap, and the words the operation requests.
    ResetArena();
    FaultyHeap::Clear();
    mpq_class expected;
    std::uint64_t total = 0;
    {
      Operands x;
      c.build(x);
      expected = c.expect(x);
      total = WordsRequested([&] { EXPECT_EQ(c.run(x), expected); });
    }
    ASSERT_GT(total, 0u) << "the operation requests nothing";
    // A long product reuses words it gave back: the room that lets every
    // request through is the most it holds at once.
    total = LeastRoom([&](std::uint64_t room) { return RunWithRoom(c, room, expected).threw; }, total - 1);

    // Room 0 refuses the first request. The next request is reached with the
    // smallest room that lets more words through; room = total lets them all.
    // A request served from words given back cannot be refused, and the words
    // in use when one is refused can be fewer than at an earlier refusal: a
    // refusal elsewhere shows in other words before it, not necessarily more.
    int refusals = 0;
    std::uint64_t room = 0;
    for (;;) {
      const Probe p = RunWithRoom(c, room, expected);
      if (::testing::Test::HasFailure()) return;
      if (!p.threw) break;
      ++refusals;
      std::uint64_t lo = room + 1, hi = total;
      while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        const Probe q = RunWithRoom(c, mid, expected);
        if (::testing::Test::HasFailure()) return;
        if (!q.threw || q.wordsBeforeRefusal != p.wordsBeforeRefusal) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      room = lo;
    }
    EXPECT_GE(refusals, 1);
    if (c.requests != 0) {
      EXPECT_EQ(refusals, c.requests);
    }
    std::printf("%-45s %4d refused requests, %6llu words\n", c.name, refusals,
                static_cast<unsigned long long>(total));
    EXPECT_EQ(room, total) << "the last request must need all the words";
  }
}

// With 1024 blocks the table is full: the next new block first needs a table
// twice as large. Refusing that table leaves everything as it was; refusing
// the block after it leaves the table enlarged. The full blocks are untouched
// reserved pages; only the block the operands live in is made writable.
TEST_F(OutOfMemoryTest, RefusedTableGrowthInsideEveryOperation) {
  for (const Case& c : Cases()) {
    for (std::int64_t refused : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (refused == 0 ? ", table refused" : ", block after the table refused"));
      ResetArena();
      FaultyHeap::Clear();
      FaultyHeap::ReserveBlocks(QELExpDetail::kInitialTableCapacity);
      for (std::uint64_t b = 1; b < QELExpDetail::kInitialTableCapacity; ++b) AllocateWordsOrDie(kBlockWords);
      AllocateWordsOrDie(1);  // opens the last block the table holds
      ASSERT_EQ(Arena()._blockCount, QELExpDetail::kInitialTableCapacity);
      ASSERT_EQ(mprotect(Arena()._currentBlock, QELExpDetail::kBlockBytes, PROT_READ | PROT_WRITE), 0);
      {
        Operands x;
        c.build(x);
        Field spare(-0.75);
        const Snapshot before = Snap(x);
        LeaveRoom(0);
        const QELExpDetail::QELExpThreadArena record = Arena();
        FaultyHeap::FailAt(refused);
        EXPECT_THROW(c.run(x), std::bad_alloc);
        FaultyHeap::FailAt(-1);
        EXPECT_EQ(Arena()._blockCount, record._blockCount);
        EXPECT_EQ(Arena()._currentBlock, record._currentBlock);
        EXPECT_EQ(Arena()._usedWords, record._usedWords);
        if (refused == 0) {
          EXPECT_EQ(Arena()._blockTable, record._blockTable);
          EXPECT_EQ(Arena()._tableCapacity, record._tableCapacity);
        } else {
          EXPECT_EQ(Arena()._tableCapacity, 2 * record._tableCapacity);
          EXPECT_EQ(Arena()._blockTable[Arena()._blockCount - 1], record._currentBlock);
        }
        EXPECT_EQ(FaultyHeap::LiveTables(), 1);
        ExpectRecordValid();
        ExpectOperandsAfterFailure(c, x, before, spare, false);
      }
      ResetArena();
      FaultyHeap::ReleaseReservation();
      Operands fresh;
      c.build(fresh);
      const mpq_class expected = c.expect(fresh);
      EXPECT_EQ(c.run(fresh), expected);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// On an idle arena the first request needs a table and a block: refusing
// either leaves the arena idle, with nothing held.
TEST_F(OutOfMemoryTest, FirstUseRefusalsLeaveTheArenaIdle) {
  const std::function<void()> constructors[] = {
      [] { Big x(-5); },
      [] { Big x(7u, QELExpSignUndefined); },
      [] { Big x(0u, 3u, QELExpSignNegative); },
      [] { Ring x(2.5); },
      [] { Field x(-2.5); },
  };
  for (std::size_t i = 0; i < std::size(constructors); ++i) {
    for (std::int64_t refused : {0, 1}) {
      SCOPED_TRACE("constructor " + std::to_string(i) + ", heap request " + std::to_string(refused));
      ResetArena();
      FaultyHeap::Clear();
      FaultyHeap::FailAt(refused);
      EXPECT_THROW(constructors[i](), std::bad_alloc);
      FaultyHeap::FailAt(-1);
      EXPECT_EQ(FaultyHeap::Requests(), refused + 1);
      EXPECT_EQ(Arena()._blockCount, 0u);
      ExpectRecordValid();
      EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
      EXPECT_EQ(FaultyHeap::LiveTables(), 0);
      EXPECT_NO_THROW(constructors[i]());
    }
  }
}

// Requests above one block: the length error, with its exact text, and the
// operands as they were.
TEST_F(OutOfMemoryTest, OversizedRequestsThrowTheLengthErrorAndChangeNothing) {
  struct Oversized {
    const char* name;
    std::function<void(Operands&)> build;
    std::function<void(Operands&)> run;
  };
  // Exponents 2^27 bits apart need a shifted mantissa of 2^22 + 1 words.
  const auto farApart = [](Operands& x) {
    x.ring[0] = Ring(1.0);
    x.ring[1] = Oracle::MakeRing({1}, QELExpSignPositive, (1 << 27) - 52);
  };
  const auto fullBlock = [](Operands& x) {
    x.big[0] = Oracle::Make(std::vector<unsigned int>(kBlockWords, 0x80000001u), QELExpSignPositive);
    x.big[1] = Big(3);
  };
  const Oversized cases[] = {
      {"ring sum", farApart, [](Operands& x) { (void)(x.ring[0] + x.ring[1]); }},
      {"ring difference", farApart, [](Operands& x) { (void)(x.ring[1] - x.ring[0]); }},
      {"ring +=", farApart, [](Operands& x) { x.ring[0] += x.ring[1]; }},
      {"ring -=", farApart, [](Operands& x) { x.ring[1] -= x.ring[0]; }},
      {"ring compare", farApart, [](Operands& x) { (void)x.ring[0].compare(x.ring[1]); }},
      {"big sum", fullBlock, [](Operands& x) { (void)(x.big[1] + x.big[0]); }},
      {"big -=", fullBlock, [](Operands& x) { x.big[0] -= x.big[1]; }},
      {"big *=", fullBlock, [](Operands& x) { x.big[0] *= x.big[1]; }},
  };
  for (const Oversized& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    FaultyHeap::Clear();
    Operands x;
    c.build(x);
    const Snapshot before = Snap(x);
    try {
      c.run(x);
      ADD_FAILURE() << "no exception";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), kLengthErrorText);
    }
    const Snapshot now = Snap(x);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(now.big[i], before.big[i]);
      EXPECT_EQ(now.ring[i], before.ring[i]);
    }
    ExpectRecordValid();
    // Ordinary work goes on in the same arena.
    EXPECT_EQ(V(Big(3) * Big(-3)), -9);
    EXPECT_EQ(V(x.ring[0] + x.ring[0]), 2 * V(x.ring[0]));
  }
}

}  // namespace
