// The fast engine's time step, vectorised across particles: Highway compiles this file once
// per SIMD target (foreach_target.h) and AdvanceBatch dispatches to the best one at run time.
// Each lane is one particle; lanes never exchange values, so a particle's result does not
// depend on its neighbours. Separate multiplications and additions throughout (the library
// builds with -ffp-contract=off), the logarithm, sine and cosine included (they are ours, not
// Highway's, which fuse where the target can): every target gives the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/FastEngineSimd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>

#include "model/Constants.h"
#include "model/DiffusionStatistics.h"
#include "model/FastEngineBatch.h"

HWY_BEFORE_NAMESPACE();
namespace velmora::fast_detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DD = hn::ScalableTag<double>;
using DU = hn::RebindToUnsigned<DD>;
using DI = hn::RebindToSigned<DD>;
using DU32 = hn::Repartition<std::uint32_t, DU>;
using VD = hn::Vec<DD>;
using VU = hn::Vec<DU>;
using MD = hn::Mask<DD>;

// Philox4x32-10 with each 32-bit word in the low half of a 64-bit lane, one counter per
// lane: the counter (particle, particle >> 32, step, 0). MulEven multiplies the low halves
// into full 64-bit products, so a word's high half may hold leftovers wherever it only
// feeds a product or is shifted out; the words are masked when they leave.
#if HWY_TARGET == HWY_SCALAR
// One lane: the product of the low halves by the processor's own 64-bit multiplication.
HWY_INLINE VU MulLow32(VU a, std::uint32_t m) {
  return hn::Set(DU(), (hn::GetLane(a) & 0xFFFFFFFFu) * m);
}
#else
HWY_INLINE VU MulLow32(VU a, std::uint32_t m) {
  const DU32 du32;
  return hn::MulEven(hn::BitCast(du32, a), hn::BitCast(du32, hn::Set(DU(), m)));
}
#endif

HWY_INLINE void Philox(const Constants& c, VU particle, VU step, VU& w01, VU& w23) {
  const DU du;
  VU c0 = particle;
  VU c1 = hn::ShiftRight<32>(particle);
  VU c2 = step;
  VU c3 = hn::Zero(du);
#pragma GCC unroll 10
  for (int r = 0; r < kPhiloxRounds; ++r) {
    const VU p0 = MulLow32(c0, kPhiloxMultiplier0);
    const VU p1 = MulLow32(c2, kPhiloxMultiplier1);
    // The key goes in first, off the chain from one product to the next.
    c0 = hn::Xor(hn::ShiftRight<32>(p1), hn::Xor(c1, hn::Set(du, c.roundKey0[r])));
    c1 = p1;
    c2 = hn::Xor(hn::ShiftRight<32>(p0), hn::Xor(c3, hn::Set(du, c.roundKey1[r])));
    c3 = p0;
  }
  // Two 64-bit numbers, low word first: (w1 << 32 | w0) and (w3 << 32 | w2).
  const VU low = hn::Set(du, 0xFFFFFFFFu);
  w01 = hn::Or(hn::ShiftLeft<32>(c1), hn::And(c0, low));
  w23 = hn::Or(hn::ShiftLeft<32>(c3), hn::And(c2, low));
}

// The Box–Muller transform, written here with separate multiplications and additions only,
// so that every target, with fused multiply-add or without, gives the same bits: integer
// operations, IEEE-rounded +, -, ×, / and square roots, nothing else.

// ln(x) for x in [2^-53, 1]: x = 2^e·y with y in [sqrt(2)/2, sqrt(2)), s = (y - 1)/(y + 1),
// ln y = 2s + s·P(s²) (the reduction and polynomial of musl's log, which Highway's
// logarithm takes too), ln x = e·ln 2 + ln y with ln 2 in two parts. Within an ulp or so.
HWY_INLINE VD LogOfUniform(VD x) {
  const DD dd;
  const DU du;
  const VU bits = hn::BitCast(du, x);
  // Moves the exponent's boundary from 1 to sqrt(2)/2 (0x3FE6A09E...).
  const VU shifted = hn::Add(bits, hn::Set(du, 0x3FF0000000000000ull - 0x3FE6A09E00000000ull));
  // e + 1023 in the low bits of 2^52 exactly: e as a double with two operations.
  const VD e = hn::Sub(hn::BitCast(dd, hn::Or(hn::ShiftRight<52>(shifted),
                                              hn::Set(du, 0x4330000000000000ull))),
                       hn::Set(dd, 4503599627370496.0 + 1023.0));
  const VD y = hn::BitCast(
      dd, hn::Or(hn::And(bits, hn::Set(du, 0xFFFFFFFFull)),
                 hn::Add(hn::And(shifted, hn::Set(du, 0xFFFFF00000000ull)),
                         hn::Set(du, 0x3FE6A09E00000000ull))));
  const VD one = hn::Set(dd, 1.0);
  const VD f = hn::Sub(y, one);
  const VD z = hn::Div(f, hn::Add(y, one));
  const VD z2 = hn::Mul(z, z);
  const VD z4 = hn::Mul(z2, z2);
  const auto term = [&](VD acc, double k) { return hn::Add(hn::Mul(acc, z4), hn::Set(dd, k)); };
  const VD even = term(term(term(hn::Set(dd, 0.1479819860511658591), 0.1818357216161805012),
                            0.2857142874366239149),
                       0.6666666666666735130);
  const VD odd = hn::Mul(term(term(hn::Set(dd, 0.1531383769920937332), 0.2222219843214978396),
                              0.3999999999940941908),
                         z4);
  const VD poly = hn::Add(hn::Mul(even, z2), odd);
  // ln x = e·ln2Hi - ((z·(f - poly) - e·ln2Lo) - f), as Highway and musl group it; e·ln2Hi
  // is exact (ln2Hi has 32 significant bits).
  const VD rest = hn::Sub(hn::Mul(z, hn::Sub(f, poly)),
                          hn::Mul(e, hn::Set(dd, 1.90821492927058770002e-10)));
  return hn::Sub(hn::Mul(e, hn::Set(dd, 0.693147180369123816490)), hn::Sub(rest, f));
}

// sin t and cos t for t in [0, pi/4]: fdlibm's kernels (__kernel_sin, __kernel_cos, their
// polynomials within 2^-58 there), cos with 1 - t²/2 carried in two parts.
HWY_INLINE void SinCosKernel(VD t, VD& sinT, VD& cosT) {
  const DD dd;
  const VD z = hn::Mul(t, t);
  const auto term = [&](VD acc, double k) { return hn::Add(hn::Mul(acc, z), hn::Set(dd, k)); };
  const VD sinR = term(term(term(term(hn::Set(dd, 1.58969099521155010221e-10),
                                      -2.50507602534068634195e-08),
                                 2.75573137070700676789e-06),
                            -1.98412698298579493134e-04),
                       8.33333333332248946124e-03);
  const VD v = hn::Mul(z, t);
  sinT = hn::Add(t, hn::Mul(v, hn::Add(hn::Set(dd, -1.66666666666666324348e-01),
                                       hn::Mul(z, sinR))));
  const VD cosR = hn::Mul(
      z, term(term(term(term(term(hn::Set(dd, -1.13596475577881948265e-11),
                                  2.08757232129817482790e-09),
                             -2.75573143513906633035e-07),
                        2.48015872894767294178e-05),
                   -1.38888888888741095749e-03),
              4.16666666666666019037e-02));
  const VD one = hn::Set(dd, 1.0);
  const VD halfZ = hn::Mul(hn::Set(dd, 0.5), z);
  const VD w = hn::Sub(one, halfZ);
  cosT = hn::Add(w, hn::Add(hn::Sub(hn::Sub(one, w), halfZ), hn::Mul(z, cosR)));
}

// The Brownian pair from the generator's two 64-bit numbers (model/Philox.h): u1 = (k1 + 1)·2^-53
// with k1 the top 53 bits of w01, u2 = k2·2^-53 likewise from w23; eta_x = r·cos(2·pi·u2),
// eta_y = r·sin(2·pi·u2), r = sqrt(-2·ln u1). The angle is reduced from k2 itself: its top
// three bits are the octant, the other 50 the exact position t within it (mirrored in the
// odd octants), so no argument reduction is needed and both functions come from one
// kernel call.
// r² = -2·ln u1 from the radius's number w01; r is its square root.
HWY_INLINE VD RadiusSquared(VU w01) {
  const DD dd;
  const DI di;
  const VD k1 = hn::ConvertTo(dd, hn::BitCast(di, hn::ShiftRight<11>(w01)));
  const VD u1 = hn::Mul(hn::Add(k1, hn::Set(dd, 1.0)), hn::Set(dd, kTwoToMinus53));
  return hn::Mul(hn::Set(dd, -2.0), LogOfUniform(u1));
}

// eta_x and eta_y from the radius r and the angle's number w23.
HWY_INLINE void Direction(VU w23, VD r, VD& etaX, VD& etaY) {
  const DD dd;
  const DU du;
  const DI di;
  // The position in the octant, 0 to 2^50, in units of (pi/4)·2^-50: in odd octants
  // 2^50 - position, as ~position + 2^50 + 1.
  constexpr std::uint64_t kOctant = std::uint64_t{1} << 50;
  const VU position = hn::And(hn::ShiftRight<11>(w23), hn::Set(du, kOctant - 1));
  const VU odd = hn::Sub(hn::Zero(du), hn::ShiftRight<63>(hn::ShiftLeft<2>(w23)));
  const VU mirrored = hn::Add(hn::Xor(position, odd), hn::And(odd, hn::Set(du, kOctant + 1)));
  const VD units = hn::Sub(hn::BitCast(dd, hn::Or(mirrored, hn::Set(du, 0x4330000000000000ull))),
                           hn::Set(dd, 4503599627370496.0));
  const VD t = hn::Mul(units, hn::Set(dd, 0.78539816339744830962 / 1125899906842624.0));
  VD sinT, cosT;
  SinCosKernel(t, sinT, cosT);

  // Octant bits o2 o1 o0 at bits 63, 62, 61 of w23. cos(angle) is ±sin t in octants 1, 2,
  // 5, 6 (o1 xor o0), negative in 2 to 5 (o2 xor o1); sin(angle) negative in 4 to 7 (o2).
  const VU mixed = hn::Xor(w23, hn::ShiftLeft<1>(w23));
  const auto swap = hn::RebindMask(
      dd, hn::Lt(hn::BitCast(di, hn::ShiftLeft<1>(mixed)), hn::Zero(di)));
  const VU sign = hn::Set(du, 0x8000000000000000ull);
  const VD cosA = hn::IfThenElse(swap, sinT, cosT);
  const VD sinA = hn::IfThenElse(swap, cosT, sinT);
  etaX = hn::Xor(hn::Mul(r, cosA), hn::BitCast(dd, hn::And(mixed, sign)));
  etaY = hn::Xor(hn::Mul(r, sinA), hn::BitCast(dd, hn::And(w23, sign)));
}

HWY_INLINE void BoxMuller(VU w01, VU w23, VD& etaX, VD& etaY) {
  Direction(w23, hn::Sqrt(RadiusSquared(w01)), etaX, etaY);
}

HWY_INLINE void BrownianPair(const Constants& c, VU particle, VU step, VD& etaX, VD& etaY) {
  VU w01, w23;
  Philox(c, particle, step, w01, w23);
  BoxMuller(w01, w23, etaX, etaY);
}

// Steps a vector of lanes takes on Brownian pairs drawn ahead. The pairs depend on nothing
// but the particle and the step, so a block of them is drawn apart from the steps, in
// passes (DrawAhead); with a pair drawn inside each step the engine ran some 1.5 times
// slower on AVX2. 16 was no faster than 8.
constexpr int kBlockSteps = 8;
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// The pairs of steps step + 1 to step + count (count <= kBlockSteps) of each lane, step j's
// at j·Lanes. In three passes over the block, the generator, the radii, the directions: each
// pass's chain of dependent operations is short enough that the processor works on several
// steps at once (a step's whole pair is one chain of some 150 cycles, most of it waiting on
// the division and the square root).
HWY_INLINE void DrawAhead(const Constants& c, VU particle, VU step, int count, double* etaX,
                          double* etaY) {
  const DD dd;
  const DU du;
  const std::size_t n = hn::Lanes(dd);
  HWY_ALIGN std::uint64_t w01[kBlockSteps * kMaxLanes];
  HWY_ALIGN std::uint64_t w23[kBlockSteps * kMaxLanes];
  for (int j = 0; j < count; ++j) {
    VU a, b;
    Philox(c, particle, hn::Add(step, hn::Set(du, j + 1)), a, b);
    hn::Store(a, du, w01 + j * n);
    hn::Store(b, du, w23 + j * n);
  }
  // The radii squared go where eta_x will, until the directions replace them; the square
  // root waits in the last pass beside the sine and cosine.
  for (int j = 0; j < count; ++j)
    hn::Store(RadiusSquared(hn::Load(du, w01 + j * n)), dd, etaX + j * n);
  for (int j = 0; j < count; ++j) {
    VD x, y;
    Direction(hn::Load(du, w23 + j * n), hn::Sqrt(hn::Load(dd, etaX + j * n)), x, y);
    hn::Store(x, dd, etaX + j * n);
    hn::Store(y, dd, etaY + j * n);
  }
}

// A lane's state while its vector is in registers.
struct Lanes {
  VD x, y, u, v, uPrev, vPrev, yMax, yMin;
  VD startX, startY, windowU2, windowV2;
  VU particle, step, windowEnd, active;
};

HWY_INLINE Lanes LoadLanes(const Batch& b, std::size_t i) {
  const DD dd;
  const DU du;
  Lanes s;
  s.x = hn::Load(dd, b.real[kX] + i);
  s.y = hn::Load(dd, b.real[kY] + i);
  s.u = hn::Load(dd, b.real[kU] + i);
  s.v = hn::Load(dd, b.real[kV] + i);
  s.uPrev = hn::Load(dd, b.real[kUPrev] + i);
  s.vPrev = hn::Load(dd, b.real[kVPrev] + i);
  s.yMax = hn::Load(dd, b.real[kYMax] + i);
  s.yMin = hn::Load(dd, b.real[kYMin] + i);
  s.startX = hn::Load(dd, b.real[kStartX] + i);
  s.startY = hn::Load(dd, b.real[kStartY] + i);
  s.windowU2 = hn::Load(dd, b.real[kWindowU2] + i);
  s.windowV2 = hn::Load(dd, b.real[kWindowV2] + i);
  s.particle = hn::Load(du, b.word[kParticle] + i);
  s.step = hn::Load(du, b.word[kStep] + i);
  s.active = hn::Load(du, b.word[kActive] + i);
  s.windowEnd = hn::Load(du, b.word[kWindowEnd] + i);
  return s;
}

HWY_INLINE void StoreLanes(const Lanes& s, Batch& b, std::size_t i) {
  const DD dd;
  const DU du;
  hn::Store(s.x, dd, b.real[kX] + i);
  hn::Store(s.y, dd, b.real[kY] + i);
  hn::Store(s.u, dd, b.real[kU] + i);
  hn::Store(s.v, dd, b.real[kV] + i);
  hn::Store(s.uPrev, dd, b.real[kUPrev] + i);
  hn::Store(s.vPrev, dd, b.real[kVPrev] + i);
  hn::Store(s.yMax, dd, b.real[kYMax] + i);
  hn::Store(s.yMin, dd, b.real[kYMin] + i);
  hn::Store(s.startX, dd, b.real[kStartX] + i);
  hn::Store(s.startY, dd, b.real[kStartY] + i);
  hn::Store(s.windowU2, dd, b.real[kWindowU2] + i);
  hn::Store(s.windowV2, dd, b.real[kWindowV2] + i);
  hn::Store(s.step, du, b.word[kStep] + i);
  hn::Store(s.windowEnd, du, b.word[kWindowEnd] + i);
  // kParticle and kActive change only in the driver.
}

// Adds d and its powers to a lane's sums where `counted` holds (d² d and d² d², as
// DiffusionTracker forms them).
HWY_INLINE void AddIncrement(MD counted, VD d, Batch& b, std::size_t i, Real s1) {
  const DD dd;
  const VD d2 = hn::Mul(d, d);
  const VD powers[4] = {d, d2, hn::Mul(d2, d), hn::Mul(d2, d2)};
  for (int k = 0; k < 4; ++k) {
    double* column = b.real[s1 + k] + i;
    hn::Store(hn::Add(hn::Load(dd, column), hn::IfThenElseZero(counted, powers[k])), dd, column);
  }
}

HWY_INLINE void AddBlockMean(MD counted, VD windowSum, Batch& b, std::size_t i, Real sum,
                             Real squares) {
  const DD dd;
  const VD mean = hn::Mul(windowSum, hn::Set(dd, kDiffusionInverseLag));
  hn::Store(hn::Add(hn::Load(dd, b.real[sum] + i), hn::IfThenElseZero(counted, mean)), dd,
            b.real[sum] + i);
  hn::Store(hn::Add(hn::Load(dd, b.real[squares] + i),
                    hn::IfThenElseZero(counted, hn::Mul(mean, mean))),
            dd, b.real[squares] + i);
}

// The windows of DiffusionTracker that close at this step: those past the burn-in add
// their increments and block means; every closing lane opens its next window here.
HWY_INLINE void CloseWindows(MD closing, Lanes& s, Batch& b, std::size_t i) {
  const DD dd;
  const DU du;
  // The burn-in flag is read here only, so it stays in the batch, not in a register.
  const VU burnIn = hn::Load(du, b.word[kBurnIn] + i);
  const MD counted = hn::AndNot(hn::MaskFromVec(hn::BitCast(dd, burnIn)), closing);
  double* windows = b.real[kWindows] + i;
  hn::Store(hn::Add(hn::Load(dd, windows), hn::IfThenElseZero(counted, hn::Set(dd, 1.0))), dd,
            windows);
  AddIncrement(counted, hn::Sub(s.x, s.startX), b, i, kSx1);
  AddIncrement(counted, hn::Sub(s.y, s.startY), b, i, kSy1);
  AddBlockMean(counted, s.windowU2, b, i, kSu2, kSu2Sq);
  AddBlockMean(counted, s.windowV2, b, i, kSv2, kSv2Sq);

  s.startX = hn::IfThenElse(closing, s.x, s.startX);
  s.startY = hn::IfThenElse(closing, s.y, s.startY);
  s.windowU2 = hn::IfThenZeroElse(closing, s.windowU2);
  s.windowV2 = hn::IfThenZeroElse(closing, s.windowV2);
  s.windowEnd = hn::IfThenElse(hn::RebindMask(du, closing),
                               hn::Add(s.windowEnd, hn::Set(du, kDiffusionLagSteps)), s.windowEnd);
  hn::Store(hn::IfThenZeroElse(hn::RebindMask(du, closing), burnIn), du, b.word[kBurnIn] + i);
}

// x times a per-run factor (Factor in FastEngineBatch.h). Its powers of two are 1 but where
// the factor lies beyond the double range, and multiply exactly; only a run with such a
// factor (kScaled) pays for them in its step.
template <bool kScaled>
HWY_INLINE VD Times(VD x, const Factor& f) {
  const DD dd;
  const VD product = hn::Mul(x, hn::Set(dd, f.value));
  if (!kScaled) return product;
  return hn::Mul(hn::Mul(product, hn::Set(dd, f.scale)), hn::Set(dd, f.rescale));
}

bool Scaled(const Factor& f) { return f.scale != 1 || f.rescale != 1; }

// One time step of a vector of lanes, with the sums of the open window when kDiffusion.
// The time is not summed here: the step count stands for it (Constants::times).
template <bool kDiffusion, bool kScaled>
HWY_INLINE void Step(const Constants& c, Lanes& s, VD etaX, VD etaY) {
  const DD dd;
  const DU du;
  const VD zero = hn::Zero(dd);
  const VD dt = hn::Set(dd, c.dt);
  s.step = hn::Add(s.step, hn::Set(du, 1));  // this step's number, from 1

  // The five terms in the exact engine's order.
  VD aX = zero, aY = zero;
  VD slipX = zero;
  if (c.drag || c.saffman) slipX = hn::Sub(Times<kScaled>(s.y, c.shearRate), s.u);
  // Stokes drag with slip correction: (gas velocity - particle velocity) / tau.
  if (c.drag) {
    aX = Times<kScaled>(slipX, c.inverseTau);
    aY = Times<kScaled>(hn::Neg(s.v), c.inverseTau);
  }
  // Gravity, without buoyancy.
  if (c.gravity) aY = hn::Sub(aY, hn::Set(dd, c.gravityAcceleration));
  // Saffman lift along y.
  if (c.saffman) aY = hn::Add(aY, Times<kScaled>(slipX, c.saffmanFactor));
  // Brownian excitation: white noise of intensity S0 held for the step.
  if (c.brownian) {
    aX = hn::Add(aX, Times<kScaled>(etaX, c.amplitude));
    aY = hn::Add(aY, Times<kScaled>(etaY, c.amplitude));
  }
  // Virtual mass from the particle's own velocity change over the last step.
  if (c.virtualMass) {
    aX = hn::Sub(aX, Times<kScaled>(hn::Sub(s.u, s.uPrev), c.virtualMassFactor));
    aY = hn::Sub(aY, Times<kScaled>(hn::Sub(s.v, s.vPrev), c.virtualMassFactor));
  }

  // Kick, then drift with the new velocity.
  s.uPrev = s.u;
  s.vPrev = s.v;
  s.u = hn::Add(hn::Mul(aX, dt), s.u);
  s.v = hn::Add(hn::Mul(aY, dt), s.v);
  s.x = hn::Add(hn::Mul(s.u, dt), s.x);
  s.y = hn::Add(hn::Mul(s.v, dt), s.y);
  s.yMax = hn::Max(s.yMax, s.y);
  s.yMin = hn::Min(s.yMin, s.y);

  if (kDiffusion) {
    s.windowU2 = hn::Add(s.windowU2, hn::Mul(s.u, s.u));
    s.windowV2 = hn::Add(s.windowV2, hn::Mul(s.v, s.v));
  }
}

// Lanes whose particle the exit tests end after this step. NaN fails them all, so a
// position that left the double range ends its particle (and the driver reports it). The
// time is below the limit exactly while the step count is below stepLimit.
HWY_INLINE MD Ended(const Constants& c, const Lanes& s) {
  const DD dd;
  const DI di;
  const VD zero = hn::Zero(dd);
  const MD inTime = hn::RebindMask(
      dd, hn::Lt(hn::BitCast(di, s.step), hn::Set(di, static_cast<std::int64_t>(c.stepLimit))));
  const MD inside = hn::And(hn::And(hn::Gt(s.y, zero), hn::Lt(s.y, hn::Set(dd, c.gap))),
                            hn::And(inTime, hn::Lt(s.x, hn::Set(dd, c.xLimit))));
  return hn::AndNot(inside, hn::MaskFromVec(hn::BitCast(dd, s.active)));
}

// Hands the ended lanes, stored in the batch, to the driver, which may start new particles
// in them. Kept out of line and away from the lanes' registers, so that the state of the
// stepping loop never has to live in memory.
HWY_NOINLINE void RetireLanes(MD ended, Batch& b, std::size_t i) {
  const DD dd;
  const VD endedLanes = hn::VecFromMask(dd, ended);
  for (std::size_t lane = 0; lane < hn::Lanes(dd); ++lane) {
    if (hn::ExtractLane(endedLanes, lane) != 0) b.retire(b.owner, i + lane);
  }
}

// One vector of lanes through `steps` time steps, its state in registers, on Brownian
// pairs drawn a block of steps ahead; a lane that takes a new particle ends the block.
template <bool kDiffusion, bool kScaled>
HWY_INLINE void AdvanceLanes(const Constants& c, Batch& b, std::size_t i, std::int64_t steps) {
  const DD dd;
  const DU du;
  const std::size_t n = hn::Lanes(dd);
  HWY_ALIGN double etaX[kBlockSteps * kMaxLanes];
  HWY_ALIGN double etaY[kBlockSteps * kMaxLanes];
  Lanes s = LoadLanes(b, i);
  for (std::int64_t done = 0; done < steps;) {
    const int block = static_cast<int>(std::min<std::int64_t>(kBlockSteps, steps - done));
    if (c.brownian) DrawAhead(c, s.particle, s.step, block, etaX, etaY);
    int j = 0;
    while (j < block) {
      const bool noise = c.brownian;
      Step<kDiffusion, kScaled>(c, s, noise ? hn::Load(dd, etaX + j * n) : hn::Zero(dd),
                                noise ? hn::Load(dd, etaY + j * n) : hn::Zero(dd));
      ++j;
      const MD ended = Ended(c, s);
      // One test for both rare events: a window that closes, a particle that ends.
      const MD closing = kDiffusion ? hn::RebindMask(dd, hn::Eq(s.step, s.windowEnd)) : ended;
      if (HWY_UNLIKELY(!hn::AllFalse(dd, hn::Or(ended, closing)))) {
        // A window that closes on a particle's last step counts.
        if (kDiffusion && !hn::AllFalse(dd, closing)) CloseWindows(closing, s, b, i);
        if (!hn::AllFalse(dd, ended)) {
          StoreLanes(s, b, i);
          RetireLanes(ended, b, i);
          s = LoadLanes(b, i);
          if (hn::AllFalse(du, hn::Ne(s.active, hn::Zero(du)))) return;
          break;  // the pairs drawn ahead are the old particle's
        }
      }
    }
    done += j;
  }
  StoreLanes(s, b, i);
}

void AdvanceBatchImpl(const Constants& c, Batch& b, std::int64_t steps) {
  const DD dd;
  const DU du;
  const std::size_t n = hn::Lanes(dd);
  const auto idle = [&](std::size_t i) {
    return hn::AllFalse(du, hn::Ne(hn::Load(du, b.word[kActive] + i), hn::Zero(du)));
  };
  const bool scaled = Scaled(c.inverseTau) || Scaled(c.shearRate) || Scaled(c.saffmanFactor) ||
                      Scaled(c.amplitude) || Scaled(c.virtualMassFactor);
  for (std::size_t i = 0; i < b.lanes; i += n) {
    if (idle(i)) continue;
    if (c.diffusion) {
      if (scaled) AdvanceLanes<true, true>(c, b, i, steps);
      else AdvanceLanes<true, false>(c, b, i, steps);
    } else {
      if (scaled) AdvanceLanes<false, true>(c, b, i, steps);
      else AdvanceLanes<false, false>(c, b, i, steps);
    }
  }
}

void BrownianPairsImpl(const Constants& c, std::uint64_t first, std::uint32_t step,
                       std::size_t count, double* etaX, double* etaY) {
  const DD dd;
  const DU du;
  const std::size_t n = hn::Lanes(dd);
  HWY_ALIGN std::uint64_t particles[kMaxLanes];
  HWY_ALIGN double x[kMaxLanes];
  HWY_ALIGN double y[kMaxLanes];
  for (std::size_t i = 0; i < count; i += n) {
    for (std::size_t lane = 0; lane < n; ++lane) particles[lane] = first + i + lane;
    VD ex, ey;
    BrownianPair(c, hn::Load(du, particles), hn::Set(du, step), ex, ey);
    hn::Store(ex, dd, x);
    hn::Store(ey, dd, y);
    for (std::size_t lane = 0; lane < n && i + lane < count; ++lane) {
      etaX[i + lane] = x[lane];
      etaY[i + lane] = y[lane];
    }
  }
}

void BoxMullerImpl(const std::uint64_t* w01, const std::uint64_t* w23, std::size_t count,
                   double* etaX, double* etaY) {
  const DD dd;
  const DU du;
  const std::size_t n = hn::Lanes(dd);
  HWY_ALIGN std::uint64_t a[kMaxLanes];
  HWY_ALIGN std::uint64_t b[kMaxLanes];
  HWY_ALIGN double x[kMaxLanes];
  HWY_ALIGN double y[kMaxLanes];
  for (std::size_t i = 0; i < count; i += n) {
    for (std::size_t lane = 0; lane < n; ++lane) {
      a[lane] = i + lane < count ? w01[i + lane] : 0;
      b[lane] = i + lane < count ? w23[i + lane] : 0;
    }
    VD ex, ey;
    BoxMuller(hn::Load(du, a), hn::Load(du, b), ex, ey);
    hn::Store(ex, dd, x);
    hn::Store(ey, dd, y);
    for (std::size_t lane = 0; lane < n && i + lane < count; ++lane) {
      etaX[i + lane] = x[lane];
      etaY[i + lane] = y[lane];
    }
  }
}

// One stage of the step alone, `iterations` times on one vector of lanes, for the per-stage
// benchmarks (StageLoop in FastEngineBatch.h). Returns a sum of the results, so that the
// work is not optimised away.
double StageLoopImpl(const Constants& c, int stage, std::int64_t iterations) {
  const DD dd;
  const DU du;
  const DI di;
  const std::size_t n = hn::Lanes(dd);
  HWY_ALIGN std::uint64_t first[kMaxLanes];
  for (std::size_t lane = 0; lane < n; ++lane) first[lane] = lane + 1;
  const VU particle = hn::Load(du, first);
  VU step = hn::Zero(du);
  VD sum = hn::Zero(dd);
  VU bits = hn::Zero(du);
  HWY_ALIGN double etaX[kBlockSteps * kMaxLanes];
  HWY_ALIGN double etaY[kBlockSteps * kMaxLanes];
  Lanes s;
  s.x = s.u = s.v = s.uPrev = s.vPrev = s.startX = s.startY = s.windowU2 = s.windowV2 = hn::Zero(dd);
  s.y = s.yMax = s.yMin = hn::Set(dd, c.y0);
  s.particle = particle;
  s.step = s.windowEnd = hn::Zero(du);
  s.active = hn::Set(du, ~std::uint64_t{0});
  const VD etaFixed = hn::Set(dd, 0.5);
  for (std::int64_t k = 0; k < iterations; ++k) {
    switch (stage) {
      case kStageGenerator: {  // Philox alone
        step = hn::Add(step, hn::Set(du, 1));
        VU w01, w23;
        Philox(c, particle, step, w01, w23);
        bits = hn::Xor(bits, hn::Xor(w01, w23));
        break;
      }
      case kStageUniforms: {  // Philox and the two uniform numbers
        step = hn::Add(step, hn::Set(du, 1));
        VU w01, w23;
        Philox(c, particle, step, w01, w23);
        const VD k1 = hn::ConvertTo(dd, hn::BitCast(di, hn::ShiftRight<11>(w01)));
        const VD k2 = hn::ConvertTo(dd, hn::BitCast(di, hn::ShiftRight<11>(w23)));
        sum = hn::Add(sum, hn::Add(k1, k2));
        break;
      }
      case kStageNormals: {  // the pairs as a run draws them, in blocks
        if (k % kBlockSteps == 0) {
          DrawAhead(c, particle, step, kBlockSteps, etaX, etaY);
          step = hn::Add(step, hn::Set(du, kBlockSteps));
        }
        const std::size_t j = static_cast<std::size_t>(k % kBlockSteps) * n;
        sum = hn::Add(sum, hn::Add(hn::Load(dd, etaX + j), hn::Load(dd, etaY + j)));
        break;
      }
      case kStageForces:  // the force terms and the kick and drift, on a fixed pair
        Step<false, false>(c, s, etaFixed, etaFixed);
        break;
      case kStageExitTests: {  // the force terms, kick and drift, and the exit tests
        Step<false, false>(c, s, etaFixed, etaFixed);
        bits = hn::Xor(bits, hn::BitCast(du, hn::VecFromMask(dd, Ended(c, s))));
        break;
      }
    }
  }
  sum = hn::Add(sum, hn::Add(s.x, s.y));
  return hn::GetLane(sum) + static_cast<double>(hn::GetLane(bits) & 1);
}

std::int64_t TargetImpl() { return HWY_TARGET; }
std::size_t LanesImpl() { return hn::Lanes(DD()); }

}  // namespace velmora::fast_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velmora::fast_detail {

HWY_EXPORT(AdvanceBatchImpl);
HWY_EXPORT(BrownianPairsImpl);
HWY_EXPORT(TargetImpl);
HWY_EXPORT(BoxMullerImpl);
HWY_EXPORT(StageLoopImpl);
HWY_EXPORT(LanesImpl);

std::size_t LanesPerVector() { return HWY_DYNAMIC_DISPATCH(LanesImpl)(); }

double StageLoop(const Constants& c, int stage, std::int64_t iterations) {
  return HWY_DYNAMIC_DISPATCH(StageLoopImpl)(c, stage, iterations);
}

void BoxMullerOfWords(const std::uint64_t* w01, const std::uint64_t* w23, std::size_t count,
                      double* etaX, double* etaY) {
  HWY_DYNAMIC_DISPATCH(BoxMullerImpl)(w01, w23, count, etaX, etaY);
}

void AdvanceBatch(const Constants& c, Batch& batch, std::int64_t steps) {
  HWY_DYNAMIC_DISPATCH(AdvanceBatchImpl)(c, batch, steps);
}

void BrownianPairs(const Constants& c, std::uint64_t first, std::uint32_t step,
                   std::size_t count, double* etaX, double* etaY) {
  HWY_DYNAMIC_DISPATCH(BrownianPairsImpl)(c, first, step, count, etaX, etaY);
}

std::string DispatchedTargetName() {
  return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetImpl)());
}

}  // namespace velmora::fast_detail
#endif
