// The vector instruction set of the hot loops, chosen once at run time, so
// that one portable x86-64 binary uses AVX2 or AVX-512 where the CPU has them
// and plain loops elsewhere.
#pragma once

#include <atomic>

namespace KTPlatform {

/// Instruction sets the kernels are written for, narrowest first.
enum class KTSimdLevel { Scalar = 0, Avx2 = 1, Avx512 = 2 };

namespace KTSimdDetail {
/// The level in use, -1 until the first query works it out.
extern std::atomic<int> level;
KTSimdLevel Resolve();
} // namespace KTSimdDetail

/// The set the kernels use now: the widest the CPU offers (both vector levels
/// need AVX2 and FMA3, AVX-512 also AVX-512F), capped by KTLimitSimdLevel.
/// Inline, as every kernel call asks.
inline KTSimdLevel KTGetSimdLevel() {
  const int level = KTSimdDetail::level.load(std::memory_order_relaxed);
  return level >= 0 ? static_cast<KTSimdLevel>(level) : KTSimdDetail::Resolve();
}

/// Caps the set for the whole process and returns the previous cap; the
/// vector and scalar loops give the same numbers, so this is for tests and
/// benchmarks that compare them. Not meant to change while kernels run in
/// other threads.
KTSimdLevel KTLimitSimdLevel(KTSimdLevel cap);

} // namespace KTPlatform
