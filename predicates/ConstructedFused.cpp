// The second stages of the predicates on constructed points once more, with
// fused multiply-adds for their exact products: compiled for processors that
// have them (with -mfma on x86-64) and called only where they do.
#include "ConstructedSecondStages.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_ALL_SECOND_STAGES(true)

// The error of a product that needs 62 bits, which a fused multiply-add gives
// exactly and a product followed by a sum gives as 0; the operand read from a
// volatile object, so that the compiler cannot fold it.
bool FusedMultiplyAddIsExact() {
  volatile double factor = 1.0 + 0x1p-31;
  const double a = factor;
  const double p = a * a;
  return __builtin_fma(a, a, -p) == 0x1p-62;
}

}  // namespace QELExpPredicates::Detail::Constructed
