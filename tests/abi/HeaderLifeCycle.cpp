// The arena header first, alone: it must bring everything it declares.
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace {

static_assert(std::is_same_v<decltype(&QELExpSThreadAllocatorLifeCycle_AddRef), void (*)()>);
static_assert(std::is_same_v<decltype(&QELExpSThreadAllocatorLifeCycle_Release), void (*)()>);
static_assert(std::is_same_v<decltype(&QELExpSThreadAllocatorLifeCycle_Reset), void (*)()>);
static_assert(std::is_same_v<decltype(&QELExpSThreadAllocatorLifeCycle_Mark), QELExpArenaMark (*)() noexcept>);
static_assert(std::is_same_v<decltype(&QELExpSThreadAllocatorLifeCycle_Rewind), void (*)(QELExpArenaMark) noexcept>);
static_assert(std::is_trivially_copyable_v<QELExpArenaMark> && sizeof(QELExpArenaMark) == 8,
              "a mark travels in one register");
static_assert(std::is_same_v<decltype(&VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic), int (*)()>);
static_assert(std::is_same_v<QELExpPoolAllocatorForBigIntTS<unsigned int>::value_type, unsigned int>);
static_assert(std::is_empty_v<QELExpPoolAllocatorForBigIntTS<unsigned int>>, "the allocator is stateless");

TEST(HeaderLifeCycle, CompilesAloneAndItsFunctionsRun) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  QELExpSThreadAllocatorLifeCycle_Release();
  QELExpSThreadAllocatorLifeCycle_Reset();
  QELExpSThreadAllocatorLifeCycle_Rewind(QELExpSThreadAllocatorLifeCycle_Mark());
  EXPECT_EQ(VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic(), 1);
  EXPECT_EQ(QELExpPoolAllocatorForBigIntTS<unsigned int>().max_size(), (std::size_t{1} << 62) - 1);
}

}  // namespace
