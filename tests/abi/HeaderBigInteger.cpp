// The big integer header first, alone, and the shape of its public members.
#include <QELExpBigIntegerTS.h>

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace {

using Big = QELExpBigIntegerTS;

// An unscoped enumeration over int: its enumerators are used unqualified.
static_assert(std::is_same_v<std::underlying_type_t<QELExpSign_t>, int>);
static_assert(std::is_convertible_v<QELExpSign_t, int>, "unscoped: converts to int implicitly");
// The numbers matter as well as the names: code can test Sign() < 0, which takes in undefined as
// well as negative, or return a comparison result as a sign.
static_assert(QELExpSignUndefined == -2 && QELExpSignNegative == -1 && QELExpSignZero == 0 &&
              QELExpSignPositive == 1);
static_assert(std::is_same_v<QELExpDigitVector,
                             std::vector<unsigned int, QELExpPoolAllocatorForBigIntTS<unsigned int>>>);

static_assert(std::is_default_constructible_v<Big>);
static_assert(std::is_constructible_v<Big, int>);
static_assert(std::is_constructible_v<Big, unsigned int, QELExpSign_t>);
static_assert(std::is_constructible_v<Big, unsigned int, unsigned int, QELExpSign_t>);
// A std::vector of these numbers moves its elements when it grows only if the move constructor
// cannot throw; otherwise it would copy all their words.
static_assert(std::is_copy_constructible_v<Big> && std::is_nothrow_move_constructible_v<Big>);
static_assert(std::is_copy_assignable_v<Big> && std::is_nothrow_move_assignable_v<Big>);
// Without a virtual destructor, deleting a derived object through a pointer to this class is
// undefined.
static_assert(!std::has_virtual_destructor_v<Big> && !std::is_polymorphic_v<Big>);
// The constructors from word vectors are private.
static_assert(!std::is_constructible_v<Big, QELExpDigitVector&&, QELExpSign_t>);
static_assert(!std::is_constructible_v<Big, const QELExpDigitVector&, QELExpSign_t>);

// Comparing member pointer types pins parameters, result, const and noexcept all at once, since
// noexcept is part of a function's type from C++17 on. An added overload would break the line too,
// because the address would become ambiguous.
static_assert(std::is_same_v<decltype(&Big::swap), void (Big::*)(Big&) noexcept>);
// Not const, so size() cannot be called on a const number; NumberOfRightZeros below is the same.
static_assert(std::is_same_v<decltype(&Big::size), unsigned long long (Big::*)() noexcept>);
static_assert(std::is_same_v<decltype(&Big::Sign), QELExpSign_t (Big::*)() const noexcept>);
static_assert(std::is_same_v<decltype(&Big::IsZero), bool (Big::*)() const noexcept>);
static_assert(std::is_same_v<decltype(&Big::IsNegative), bool (Big::*)() const noexcept>);
static_assert(std::is_same_v<decltype(&Big::IsPositive), bool (Big::*)() const noexcept>);
static_assert(std::is_same_v<decltype(&Big::FlipSign), void (Big::*)() noexcept>);
static_assert(std::is_same_v<decltype(&Big::ConvertToDouble), void (Big::*)(double&, int&) const noexcept>);
static_assert(std::is_same_v<decltype(&Big::NumberOfRightZeros), int (Big::*)() noexcept>);
static_assert(std::is_same_v<decltype(&Big::SelfRightBlockShift), void (Big::*)(int, int&)>);
static_assert(std::is_same_v<decltype(&Big::Visu), void (Big::*)() const>);
static_assert(std::is_same_v<decltype(&Big::operator+=), Big& (Big::*)(const Big&)>);
static_assert(std::is_same_v<decltype(&Big::operator-=), Big& (Big::*)(const Big&)>);
static_assert(std::is_same_v<decltype(&Big::operator*=), Big& (Big::*)(const Big&)>);
// Asks for the type of the expression, so it holds whether the operator is a member or a free
// function.
static_assert(std::is_same_v<decltype(-std::declval<const Big&>()), Big>);
static_assert(std::is_same_v<decltype(std::declval<const Big&>() + std::declval<const Big&>()), Big>);
static_assert(std::is_same_v<decltype(std::declval<const Big&>() - std::declval<const Big&>()), Big>);
static_assert(std::is_same_v<decltype(std::declval<const Big&>() * std::declval<const Big&>()), Big>);

TEST(HeaderBigInteger, CompilesAloneAndItsValuesWork) {
  Big x(-7);
  EXPECT_EQ(x.Sign(), QELExpSignNegative);
  x *= Big(6);
  double m = 0;
  int e = 0;
  x.ConvertToDouble(m, e);
  // The product is -42, returned as a scaled mantissa and a binary exponent: m is -42 / 2^32 and e
  // is 32, so m * 2^e restores the value.
  EXPECT_EQ(m * 0x1p32, -42.0);
  EXPECT_EQ(e, 32);
  QELExpSThreadAllocatorLifeCycle_Reset();
}

}  // namespace
