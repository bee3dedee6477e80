// The depths of a run of a span of one colour and their tests
// (depth_run.h): the tests four to a vector through Highway where the build
// has it and the processor runs AVX2, one by one otherwise.
//
// The depths are the same chain of float additions in either: each sum
// rounded once, in order, nothing fused (-ffp-contract=off). A vector's
// less-than is the scalar comparison lane by lane (ordered: false where
// either side is a NaN).
#include "render/raster/depth_run.h"

#if defined(QVX_HAVE_HWY) && defined(__x86_64__)
#define QVX_DEPTH_RUN_VECTORS 1
#include <cpuid.h>
// Only AVX2, as for the Phong runs (render/scene/phong_run.cpp), and the
// baseline Highway always compiles.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/raster/depth_run.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#endif

#ifndef QVX_DEPTH_RUN_ONCE
#define QVX_DEPTH_RUN_ONCE
namespace qvx::raster {

uint32_t FormDepthRunPlain(float first, float step, const float* row, int count, float* depths) {
  float z = first;
  uint32_t bits = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) z = z + step;
    depths[i] = z;
    bits |= static_cast<uint32_t>(z < row[i]) << i;
  }
  return bits;
}
}  // namespace qvx::raster
#endif  // QVX_DEPTH_RUN_ONCE

#ifdef QVX_DEPTH_RUN_VECTORS
HWY_BEFORE_NAMESPACE();
namespace qvx::raster {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The tests four to a vector and the last few (count not a multiple of
// four) one by one, so nothing past the run is read.
inline uint32_t NearerBits(const float* depths, const float* row, int count) {
  const hn::CappedTag<float, 4> f;
  uint32_t bits = 0;
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    uint8_t four[8] = {};
    hn::StoreMaskBits(f, hn::Lt(hn::LoadU(f, depths + i), hn::LoadU(f, row + i)), four);
    bits |= static_cast<uint32_t>(four[0] & 0xF) << i;
  }
  for (; i < count; ++i) bits |= static_cast<uint32_t>(depths[i] < row[i]) << i;
  return bits;
}

uint32_t FormDepthRunVectors(float first, float step, const float* row, int count, float* depths) {
  float z = first;
  depths[0] = z;
  for (int i = 1; i < count; ++i) {
    z = z + step;
    depths[i] = z;
  }
  return NearerBits(depths, row, count);
}

}  // namespace HWY_NAMESPACE
}  // namespace qvx::raster
HWY_AFTER_NAMESPACE();
#endif  // QVX_DEPTH_RUN_VECTORS

#if !defined(QVX_DEPTH_RUN_VECTORS) || HWY_ONCE
namespace qvx::raster {
namespace {

using RunFormer = uint32_t (*)(float, float, const float*, int, float*);

// AVX2 where the processor has it (and what Highway's AVX2 target also
// uses), chosen once.
RunFormer ChooseFormer() {
#ifdef QVX_DEPTH_RUN_VECTORS
  __builtin_cpu_init();
#if HWY_TARGETS & HWY_AVX2
  // F16C from CPUID leaf 1 (ECX bit 29): not every compiler's
  // __builtin_cpu_supports knows it.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2") && f16c)
    return N_AVX2::FormDepthRunVectors;
#endif
#endif
  return FormDepthRunPlain;
}

const RunFormer kFormer = ChooseFormer();

}  // namespace

uint32_t FormDepthRun(float first, float step, const float* row, int count, float* depths) {
  return kFormer(first, step, row, count, depths);
}

bool DepthRunsInVectors() { return kFormer != FormDepthRunPlain; }

}  // namespace qvx::raster
#endif
