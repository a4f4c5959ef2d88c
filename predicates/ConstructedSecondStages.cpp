// The second stages of the predicates on constructed points without fused
// multiply-adds (Dekker's products), for processors without them; and the
// choice between these and ConstructedFused.cpp's.
#include "ConstructedSecondStages.h"

#include "AdaptiveFused.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_ALL_SECOND_STAGES(false)

/// Defined in ConstructedFused.cpp; only to be called where the processor has
/// fused multiply-adds.
bool FusedMultiplyAddIsExact();

bool FusedMultiplyAddWorks() {
#if defined(__aarch64__)
  static const bool works = FusedMultiplyAddIsExact();
#else
  static const bool works = kHasFusedMultiplyAdd && FusedMultiplyAddIsExact();
#endif
  return works;
}

}  // namespace QELExpPredicates::Detail::Constructed
