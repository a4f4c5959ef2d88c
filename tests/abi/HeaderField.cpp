// The fraction header first, alone.
#include <QELExpFloatFieldExtensionTS.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Field = QELExpFloatFieldExtensionTS;

// Pins the fraction type's constructors, member signatures and result type at compile time, then
// adds, subtracts and compares a few values inside one AddRef/Release pair.
static_assert(std::is_constructible_v<Field, double>);
static_assert(!std::is_constructible_v<Field, const QELExpFloatRingExtensionTS&, const QELExpFloatRingExtensionTS&, int>,
              "the constructors from parts are private");
static_assert(!std::is_polymorphic_v<Field>);
static_assert(std::is_same_v<decltype(&Field::compare), const int (Field::*)(const Field&) const>);
static_assert(std::is_same_v<decltype(&Field::operator>), const bool (Field::*)(const Field&) const>);
static_assert(std::is_same_v<decltype(&Field::Sign), int (Field::*)() const noexcept>);
static_assert(std::is_same_v<decltype(std::declval<const Field&>() + std::declval<const Field&>()), Field>);

TEST(HeaderField, CompilesAloneAndItsValuesWork) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    // The inner scope ends the life of sum before Release, which may reset the arena that holds
    // its words.
    const Field sum = Field(0.25) + Field(0.5);
    // 0.25, 0.5 and 0.75 are exact in binary, so plain equality is the right test.
    EXPECT_EQ(static_cast<double>(sum), 0.75);
    EXPECT_EQ((sum - Field(0.75)).Sign(), 0);
    EXPECT_TRUE(Field(0.1) < Field(0.2));
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

}  // namespace
