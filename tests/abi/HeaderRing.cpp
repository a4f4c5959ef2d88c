// The dyadic number header first, alone.
#include <QELExpFloatRingExtensionTS.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Ring = QELExpFloatRingExtensionTS;

// Pins the dyadic number's constructors and member signatures at compile time, then checks one
// product that is right only if no bit is rounded off.
static_assert(std::is_constructible_v<Ring, double>);
static_assert(!std::is_constructible_v<Ring, QELExpBigIntegerTS&&, int>, "the constructor from parts is private");
static_assert(!std::is_polymorphic_v<Ring>);
static_assert(std::is_same_v<decltype(&Ring::compare), QELExpSign_t (Ring::*)(const Ring&) const>);
static_assert(std::is_same_v<decltype(&Ring::operator==), const bool (Ring::*)(const Ring&) const>);
static_assert(std::is_same_v<decltype(&Ring::operator<), const bool (Ring::*)(const Ring&) const>);
// size is declared without const, so it cannot be called on a const Ring.
static_assert(std::is_same_v<decltype(&Ring::size), unsigned long long (Ring::*)() noexcept>);
static_assert(std::is_same_v<decltype(std::declval<const Ring&>() * std::declval<const Ring&>()), Ring>);

TEST(HeaderRing, CompilesAloneAndItsValuesWork) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    // (1 + 2^-52)^2 - 1 - 2^-51 is 2^-104, which doubles round away.
    const Ring a(1.0 + 0x1p-52);
    // The square is 1 + 2^-51 + 2^-104, and the two subtractions strip the leading terms.
    const Ring d = a * a - Ring(1.0) - Ring(0x1p-51);
    EXPECT_EQ(d.Sign(), QELExpSignPositive);
    EXPECT_TRUE(d == Ring(0x1p-104));
    // A power of two in range is itself a double, so the estimate must be exact.
    EXPECT_EQ(d.Estimate(), 0x1p-104);
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

}  // namespace
