// The lighting of a run of Phong pixels (phong_run.h), in vectors of doubles
// through Highway where the build has it and the processor runs AVX2, one
// pixel at a time otherwise.
//
// Each step below is the step of phong::LightByOneLight (phong_pixel.h) of
// the same name, lane by lane: the vector operations used (add, subtract,
// multiply, divide, square root, float to double and back, compare and
// select) are each correctly rounded or exact, as the scalar ones are, and
// the build contracts none of them (-ffp-contract=off). The power is the
// scalar Power of each lane, between the two vector halves.
#include "render/scene/phong_run.h"

#include <cmath>

#include "render/device/color_byte.h"
#include "render/scene/power.h"

#if defined(QVX_HAVE_HWY) && defined(__x86_64__)
#define QVX_RUN_VECTORS 1
#include <cpuid.h>
// Only AVX2, which the dispatch below chooses, and the baseline Highway
// always compiles. AVX-512's eight lanes measured slower: a run of the
// demo's spans averages some four lit pixels.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/scene/phong_run.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#endif

#ifndef QVX_PHONG_RUN_ONCE
#define QVX_PHONG_RUN_ONCE
namespace qvx::scene {
namespace {

inline double NonNegative(double x) { return x >= 0.0 ? x : 0.0; }

// cosTheta and the mirrored ray's s of a light arriving along (dx, dy, dz)
// at a pixel of unit normal (ux, uy, uz).
inline void LightTerms(const RunScene& scene, float ux, float uy, float uz, float dx, float dy, float dz,
                       double* cosTheta, double* s) {
  const double c =
      NonNegative(-(static_cast<double>(ux) * dx + static_cast<double>(uy) * dy + static_cast<double>(uz) * dz));
  const double rx = -2.0 * c * ux - dx;
  const double ry = -2.0 * c * uy - dy;
  const double rz = -2.0 * c * uz - dz;
  *cosTheta = c;
  *s = NonNegative(rx * scene.view.x + ry * scene.view.y + rz * scene.view.z);
}

// The first light's ray and the pixel's unit normal, cosTheta and the
// mirrored ray's s for each light (the second's in [1]), for pixel i.
inline void LightOnePlain(const RunScene& scene, const RunPixels& p, int i, RunLight* lit, double* cosTheta,
                          double* s) {
  float dx;
  float dy;
  float dz;
  if (scene.kind == kPointLight) {
    const float ax = static_cast<float>(static_cast<double>(p.px[i]) - scene.position.x);
    const float ay = static_cast<float>(static_cast<double>(p.py[i]) - scene.position.y);
    const float az = static_cast<float>(static_cast<double>(p.pz[i]) - scene.position.z);
    const double x = ax;
    const double y = ay;
    const double z = az;
    const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    if (length > 0.0f && std::isfinite(length)) {
      dx = static_cast<float>(x / length);
      dy = static_cast<float>(y / length);
      dz = static_cast<float>(z / length);
    } else if (length == 0.0f) {
      dx = ax;
      dy = ay;
      dz = az;
    } else {
      dx = dy = dz = 0.0f;
    }
  } else {
    dx = scene.direction.x;
    dy = scene.direction.y;
    dz = scene.direction.z;
  }
  lit->dx[i] = dx;
  lit->dy[i] = dy;
  lit->dz[i] = dz;
  const double nx = p.nx[i];
  const double ny = p.ny[i];
  const double nz = p.nz[i];
  const double normalLength = std::sqrt(ny * ny + nz * nz + nx * nx);
  float ux = 0.0f;
  float uy = 0.0f;
  float uz = 0.0f;
  if (normalLength > 0.0) {
    ux = static_cast<float>(nx / normalLength);
    uy = static_cast<float>(ny / normalLength);
    uz = static_cast<float>(nz / normalLength);
  }
  LightTerms(scene, ux, uy, uz, dx, dy, dz, cosTheta, s);
  if (scene.second != nullptr) {
    const Vector3& d = scene.secondDirection;
    LightTerms(scene, ux, uy, uz, d.x, d.y, d.z, cosTheta + 1, s + 1);
  }
}

// The ambient start, each light's term added and rounded in list order, the
// clamp (LightPixel's StartFromAmbient, AddLightTerm and ClampChannel).
inline float ChannelPlain(float surface, float ambient, double kd, const double* cosTheta, const double* specular,
                          float light, float second, bool two) {
  const double start = static_cast<double>(surface) * ambient;
  float sum = static_cast<float>(start);
  sum = static_cast<float>(sum + (surface * kd * cosTheta[0] + specular[0]) * static_cast<double>(light));
  if (two) sum = static_cast<float>(sum + (surface * kd * cosTheta[1] + specular[1]) * static_cast<double>(second));
  if (sum > 1.0f) sum = 1.0f;
  if (!(sum >= 0.0f)) sum = static_cast<float>(start);
  return sum;
}

// The preview's grey level of a colour in 0..1 as the pixel writers form it:
// (g + b + r) x 1/3 x 255 in single precision, truncated, held to 0..255 (a
// NaN gives 0).
constexpr float kOneThird = 0.33333334f;
constexpr float kChannelScale = 255.0f;
inline int32_t GreyLevelPlain(float r, float g, float b) {
  const float grey = (g + b + r) * kOneThird * kChannelScale;
  if (grey >= 255.0f) return 255;
  if (grey >= 0.0f) return static_cast<int32_t>(grey);
  return 0;
}

// The colour-buffer word of a colour in 0..1: each channel times 255, exact
// in double, truncated to its low byte.
inline uint32_t WordPlain(float r, float g, float b) {
  return ColorWordOfScaled(static_cast<double>(r) * kChannelScale, static_cast<double>(g) * kChannelScale,
                           static_cast<double>(b) * kChannelScale);
}

}  // namespace

void LightRunPlain(const RunScene& scene, const RunPixels& pixels, int count, RunLight* lit) {
  const double kd = scene.kd;
  const double exponent = scene.exponent;
  const bool two = scene.second != nullptr;
  for (int i = 0; i < count; ++i) {
    double cosTheta[2] = {};
    double s[2] = {};
    LightOnePlain(scene, pixels, i, lit, cosTheta, s);
    double specular[2] = {};
    specular[0] = scene.ks * Power(s[0], exponent);
    if (two) specular[1] = scene.ks * Power(s[1], exponent);
    const Vector3& second = scene.secondColor;
    lit->r[i] = ChannelPlain(scene.surface.x, scene.ambient.x, kd, cosTheta, specular, scene.color.x, second.x, two);
    lit->g[i] = ChannelPlain(scene.surface.y, scene.ambient.y, kd, cosTheta, specular, scene.color.y, second.y, two);
    lit->b[i] = ChannelPlain(scene.surface.z, scene.ambient.z, kd, cosTheta, specular, scene.color.z, second.z, two);
    lit->grey[i] = GreyLevelPlain(lit->r[i], lit->g[i], lit->b[i]);
    lit->word[i] = WordPlain(lit->r[i], lit->g[i], lit->b[i]);
  }
}

}  // namespace qvx::scene
#endif  // QVX_PHONG_RUN_ONCE

#ifdef QVX_RUN_VECTORS
HWY_BEFORE_NAMESPACE();
namespace qvx::scene {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Pixels first..first+lanes-1 of the run, every lane in use: the arrays
// hold kRunPixels pixels, and lanes past `count` light copies of what is
// there (the caller reads only the first `count`).
// kTwo: the scene's second light (a directional one) is there.
template <bool kTwo>
void LightRunIn(const RunScene& scene, const RunPixels& p, int count, RunLight* lit) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> f;
  const size_t lanes = hn::Lanes(d);
  const auto zero = hn::Zero(d);
  const auto zeroF = hn::Zero(f);
  const auto minusTwo = hn::Set(d, -2.0);
  const auto vx = hn::Set(d, scene.view.x);
  const auto vy = hn::Set(d, scene.view.y);
  const auto vz = hn::Set(d, scene.view.z);
  const bool point = scene.kind == kPointLight;
  constexpr bool two = kTwo;
  // The first light's at [i], the second's at [kRunPixels + i].
  alignas(64) double cosThetas[2 * kRunPixels];
  alignas(64) double highlights[2 * kRunPixels];
  for (size_t i = 0; i < static_cast<size_t>(count); i += lanes) {
    auto load = [&](const float* from) { return hn::PromoteTo(d, hn::LoadU(f, from + i)); };
    hn::Vec<decltype(f)> dx, dy, dz;
    if (point) {
      const auto ax = hn::DemoteTo(f, hn::Sub(load(p.px), hn::Set(d, scene.position.x)));
      const auto ay = hn::DemoteTo(f, hn::Sub(load(p.py), hn::Set(d, scene.position.y)));
      const auto az = hn::DemoteTo(f, hn::Sub(load(p.pz), hn::Set(d, scene.position.z)));
      const auto x = hn::PromoteTo(d, ax);
      const auto y = hn::PromoteTo(d, ay);
      const auto z = hn::PromoteTo(d, az);
      const auto length =
          hn::PromoteTo(d, hn::DemoteTo(f, hn::Sqrt(hn::Add(hn::Add(hn::Mul(x, x), hn::Mul(y, y)), hn::Mul(z, z)))));
      // length > 0 and finite; a zero length keeps the ray; anything else
      // (infinite, NaN) gives the zero vector.
      const auto divides = hn::And(hn::Gt(length, zero), hn::Lt(length, hn::Set(d, HUGE_VAL)));
      const auto keeps = hn::Eq(length, zero);
      // Selected in double, where a float's value is exact, then rounded
      // once: the quotient as the scalar rounds it, the float ray as it is.
      auto ray = [&](decltype(x) component) {
        return hn::DemoteTo(f,
                            hn::IfThenElse(divides, hn::Div(component, length), hn::IfThenElseZero(keeps, component)));
      };
      dx = ray(x);
      dy = ray(y);
      dz = ray(z);
    } else {
      dx = hn::Set(f, scene.direction.x);
      dy = hn::Set(f, scene.direction.y);
      dz = hn::Set(f, scene.direction.z);
    }
    hn::StoreU(dx, f, lit->dx + i);
    hn::StoreU(dy, f, lit->dy + i);
    hn::StoreU(dz, f, lit->dz + i);
    const auto nx = load(p.nx);
    const auto ny = load(p.ny);
    const auto nz = load(p.nz);
    const auto normalLength = hn::Sqrt(hn::Add(hn::Add(hn::Mul(ny, ny), hn::Mul(nz, nz)), hn::Mul(nx, nx)));
    const auto positive = hn::Gt(normalLength, zero);
    auto unit = [&](decltype(nx) component) {
      return hn::PromoteTo(d, hn::DemoteTo(f, hn::IfThenElseZero(positive, hn::Div(component, normalLength))));
    };
    const auto ux = unit(nx);
    const auto uy = unit(ny);
    const auto uz = unit(nz);
    // cosTheta and s of a light arriving along (dx, dy, dz), into [at].
    auto terms = [&](hn::Vec<decltype(f)> lx, hn::Vec<decltype(f)> ly, hn::Vec<decltype(f)> lz, size_t at) {
      const auto ddx = hn::PromoteTo(d, lx);
      const auto ddy = hn::PromoteTo(d, ly);
      const auto ddz = hn::PromoteTo(d, lz);
      const auto dot = hn::Add(hn::Add(hn::Mul(ux, ddx), hn::Mul(uy, ddy)), hn::Mul(uz, ddz));
      const auto negated = hn::Neg(dot);
      const auto cosTheta = hn::IfThenElseZero(hn::Ge(negated, zero), negated);
      const auto twice = hn::Mul(minusTwo, cosTheta);
      const auto rx = hn::Sub(hn::Mul(twice, ux), ddx);
      const auto ry = hn::Sub(hn::Mul(twice, uy), ddy);
      const auto rz = hn::Sub(hn::Mul(twice, uz), ddz);
      const auto sum = hn::Add(hn::Add(hn::Mul(rx, vx), hn::Mul(ry, vy)), hn::Mul(rz, vz));
      hn::Store(cosTheta, d, cosThetas + at);
      hn::Store(hn::IfThenElseZero(hn::Ge(sum, zero), sum), d, highlights + at);
    };
    terms(dx, dy, dz, i);
    if constexpr (two) {
      const Vector3& second = scene.secondDirection;
      terms(hn::Set(f, second.x), hn::Set(f, second.y), hn::Set(f, second.z), kRunPixels + i);
    }
  }
  alignas(64) double speculars[2 * kRunPixels];
  const double exponent = scene.exponent;
  const double ks = scene.ks;
  for (int i = 0; i < count; ++i) speculars[i] = ks * Power(highlights[i], exponent);
  if constexpr (two)
    for (int i = kRunPixels; i < kRunPixels + count; ++i) speculars[i] = ks * Power(highlights[i], exponent);
  const double kd = scene.kd;
  auto channel = [&](float surfaceChannel, float ambientChannel, float lightChannel, float secondChannel, float* out) {
    const double start = static_cast<double>(surfaceChannel) * ambientChannel;
    const auto startF = hn::Set(f, static_cast<float>(start));
    const auto startD = hn::Set(d, static_cast<double>(static_cast<float>(start)));
    const auto surfaceKd = hn::Set(d, surfaceChannel * kd);
    const auto light = hn::Set(d, static_cast<double>(lightChannel));
    const auto secondLight = hn::Set(d, static_cast<double>(secondChannel));
    const auto one = hn::Set(f, 1.0f);
    for (size_t i = 0; i < static_cast<size_t>(count); i += lanes) {
      const auto term =
          hn::Mul(hn::Add(hn::Mul(surfaceKd, hn::Load(d, cosThetas + i)), hn::Load(d, speculars + i)), light);
      auto sum = hn::DemoteTo(f, hn::Add(startD, term));
      if constexpr (two) {
        const size_t at = kRunPixels + i;
        const auto secondTerm =
            hn::Mul(hn::Add(hn::Mul(surfaceKd, hn::Load(d, cosThetas + at)), hn::Load(d, speculars + at)), secondLight);
        sum = hn::DemoteTo(f, hn::Add(hn::PromoteTo(d, sum), secondTerm));
      }
      sum = hn::IfThenElse(hn::Gt(sum, one), one, sum);
      sum = hn::IfThenElse(hn::Ge(sum, zeroF), sum, startF);
      hn::StoreU(sum, f, out + i);
    }
  };
  channel(scene.surface.x, scene.ambient.x, scene.color.x, scene.secondColor.x, lit->r);
  channel(scene.surface.y, scene.ambient.y, scene.color.y, scene.secondColor.y, lit->g);
  channel(scene.surface.z, scene.ambient.z, scene.color.z, scene.secondColor.z, lit->b);
  // What the pixels write: the grey level and the colour word.
  const hn::Rebind<int32_t, decltype(d)> di;
  const auto scale = hn::Set(d, 255.0);
  const auto low = hn::Set(d, -2147483648.0);
  const auto high = hn::Set(d, 2147483648.0);
  const auto byteMask = hn::Set(di, 0xFF);
  for (size_t i = 0; i < static_cast<size_t>(count); i += lanes) {
    const auto r = hn::LoadU(f, lit->r + i);
    const auto g = hn::LoadU(f, lit->g + i);
    const auto b = hn::LoadU(f, lit->b + i);
    const auto grey = hn::Mul(hn::Mul(hn::Add(hn::Add(g, b), r), hn::Set(f, 0.33333334f)), hn::Set(f, 255.0f));
    const auto held = hn::IfThenElse(hn::Ge(grey, hn::Set(f, 255.0f)), hn::Set(f, 255.0f),
                                     hn::IfThenElseZero(hn::Ge(grey, zeroF), grey));
    hn::StoreU(hn::ConvertTo(di, held), di, lit->grey + i);
    const auto pr = hn::Mul(hn::PromoteTo(d, r), scale);
    const auto pg = hn::Mul(hn::PromoteTo(d, g), scale);
    const auto pb = hn::Mul(hn::PromoteTo(d, b), scale);
    auto inside = [&](decltype(pr) v) { return hn::And(hn::Ge(v, low), hn::Lt(v, high)); };
    if (hn::AllTrue(d, hn::And(hn::And(inside(pr), inside(pg)), inside(pb)))) {
      const auto word = hn::Or(
          hn::Or(hn::Set(di, 0x02000000), hn::ShiftLeft<16>(hn::And(hn::DemoteTo(di, pb), byteMask))),
          hn::Or(hn::ShiftLeft<8>(hn::And(hn::DemoteTo(di, pg), byteMask)), hn::And(hn::DemoteTo(di, pr), byteMask)));
      hn::StoreU(word, di, reinterpret_cast<int32_t*>(lit->word) + i);
    } else {
      // A channel beyond the 32-bit range keeps its truncated low byte.
      for (size_t k = i; k < i + lanes && k < static_cast<size_t>(kRunPixels); ++k)
        lit->word[k] = ColorWordOfScaled(static_cast<double>(lit->r[k]) * 255.0, static_cast<double>(lit->g[k]) * 255.0,
                                         static_cast<double>(lit->b[k]) * 255.0);
    }
  }
}

void LightRunVectors(const RunScene& scene, const RunPixels& p, int count, RunLight* lit) {
  if (scene.second != nullptr)
    LightRunIn<true>(scene, p, count, lit);
  else
    LightRunIn<false>(scene, p, count, lit);
}

}  // namespace HWY_NAMESPACE
}  // namespace qvx::scene
HWY_AFTER_NAMESPACE();
#endif  // QVX_RUN_VECTORS

#if !defined(QVX_RUN_VECTORS) || HWY_ONCE
namespace qvx::scene {
namespace {

using RunLighter = void (*)(const RunScene&, const RunPixels&, int, RunLight*);

// AVX2 where the processor has it (and what Highway's AVX2 target also
// uses), chosen once.
RunLighter ChooseLighter() {
#ifdef QVX_RUN_VECTORS
  __builtin_cpu_init();
#if HWY_TARGETS & HWY_AVX2
  // F16C from CPUID leaf 1 (ECX bit 29): not every compiler's
  // __builtin_cpu_supports knows it.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2") && f16c)
    return N_AVX2::LightRunVectors;
#endif
#endif
  return LightRunPlain;
}

const RunLighter kLighter = ChooseLighter();

}  // namespace

void LightRun(const RunScene& scene, const RunPixels& pixels, int count, RunLight* lit) {
  kLighter(scene, pixels, count, lit);
}

bool RunsLitInVectors() { return kLighter != LightRunPlain; }

}  // namespace qvx::scene
#endif
