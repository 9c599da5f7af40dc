/*
 * Detects once which vector level the CPU supports and uses the smaller of that level and a
 * process-wide cap. The result is cached in an atomic that KTGetSimdLevel reads. Resolve fills
 * that cache on the first query, and KTLimitSimdLevel swaps the cap and refreshes the cache at
 * once.
 */
#include "platform/platform/Simd.h"

#include <algorithm>

namespace KTPlatform {

namespace {

KTSimdLevel DetectSimdLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  // Kernels of either level may use fused multiply-adds (FMA3), which every
  // AVX2 processor has so far; still, ask.
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
    return KTSimdLevel::Scalar;
  if (__builtin_cpu_supports("avx512f"))
    return KTSimdLevel::Avx512;
  return KTSimdLevel::Avx2;
#else
  return KTSimdLevel::Scalar;
#endif
}

KTSimdLevel Detected() {
  // A function-local static, so detection runs only once, even when first asked from several
  // threads.
  static const KTSimdLevel detected = DetectSimdLevel();
  return detected;
}

std::atomic<int> cap{static_cast<int>(KTSimdLevel::Avx512)};

// The enum values grow with width, so the minimum works as a cap: a detected Avx512 (2) capped at
// Avx2 (1) gives 1.
int Effective() { return std::min(static_cast<int>(Detected()), cap.load(std::memory_order_relaxed)); }

} // namespace

namespace KTSimdDetail {

std::atomic<int> level{-1};

KTSimdLevel Resolve() {
  const int effective = Effective();
  level.store(effective, std::memory_order_relaxed);
  return static_cast<KTSimdLevel>(effective);
}

} // namespace KTSimdDetail

KTSimdLevel KTLimitSimdLevel(KTSimdLevel newCap) {
  const int previous = cap.exchange(static_cast<int>(newCap), std::memory_order_relaxed);
  // Storing the new level now means the next KTGetSimdLevel call sees the new cap without
  // resolving again.
  KTSimdDetail::level.store(Effective(), std::memory_order_relaxed);
  return static_cast<KTSimdLevel>(previous);
}

} // namespace KTPlatform
