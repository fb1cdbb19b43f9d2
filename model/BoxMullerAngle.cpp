#include "model/BoxMullerAngle.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/Constants.h"

namespace velmora {
namespace {

// The evaluation is in 128-bit fixed point: integer arithmetic is exact where the x87 unit
// would round, and its multiplications overlap where the x87 unit's long chains wait.
using Fixed = unsigned __int128;

// Q1.127: v stands for v / 2^127.
constexpr Fixed kOne = Fixed{1} << 127;

// (a·b) / 2^127 for a·b below 2, short of the product of the two low halves: within four
// units of the exact product.
constexpr Fixed Multiply(Fixed a, Fixed b) {
  const auto aHigh = static_cast<std::uint64_t>(a >> 64), aLow = static_cast<std::uint64_t>(a);
  const auto bHigh = static_cast<std::uint64_t>(b >> 64), bLow = static_cast<std::uint64_t>(b);
  const Fixed high = static_cast<Fixed>(aHigh) * bHigh;
  const Fixed cross = ((static_cast<Fixed>(aHigh) * bLow) >> 64) +
                      ((static_cast<Fixed>(aLow) * bHigh) >> 64);
  return (high + cross) << 1;
}

inline int LeadingBit(Fixed v) {  // v > 0
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(static_cast<std::uint64_t>(v));
}

// 2·pi as the extended constant the run multiplies by: its 64-bit mantissa, 2·pi = m·2^-61.
constexpr std::uint64_t kTwoPiMantissa = 0xc90fdaa22168c235u;
static_assert(kTwoPi == static_cast<long double>(kTwoPiMantissa) * 0x1p-61L);

// pi/2 in Q3.125, rounded: q·pi/2 for q <= 4 stays below 8, and its error, under 2^-124, is
// far below the reduced angle of any u2 but multiples of 1/4, which go to the library.
constexpr Fixed kHalfPi = (Fixed{0x3243f6a8885a308du} << 64) | 0x313198a2e0370734u;

// Below this reduced argument the library evaluates its series on the reduced argument
// rounded to 64 bits; at and above it, on the whole reduced argument through a table.
// Evaluating the same quantity on each side is what makes the results agree.
constexpr Fixed kPolynomialLimit = Fixed{19} << 120;  // 0.1484375

// Table nodes every 1/512: the remainder l is in [0, 2^-9).
constexpr int kNodeShift = 127 - 9;
constexpr int kNodeCount = 403;  // up to pi/4

inline std::uint64_t MultiplyHigh(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<Fixed>(a) * b) >> 64);
}

// The small parts of the remainder's series, 1 - cos l and 1 - sin(l)/l, both below 2^-19,
// in units of 2^-82: in 64-bit words they are off by a few units, which moves the result by
// less than 2^-80 of itself. The next terms, z^4/8! and z^4/9!, are below one unit.
struct RemainderTerms {
  std::uint64_t cosineDrop, sineDrop;
};
[[gnu::always_inline]] inline RemainderTerms Remainder(Fixed l) {
  const auto word = static_cast<std::uint64_t>(l >> 54);  // l·2^73, as l < 2^-9
  const std::uint64_t z = MultiplyHigh(word, word);        // l²·2^82
  const std::uint64_t z2 = MultiplyHigh(z, z) >> 18;       // z²·2^82
  const std::uint64_t z3 = MultiplyHigh(z2, z) >> 18;      // z³·2^82
  return {z / 2 - z2 / 24 + z3 / 720, z / 6 - z2 / 120 + z3 / 5040};
}

struct Node {
  Fixed sine, cosine;
};

// sin and cos of i/512 by their whole series in the same fixed point.
constexpr std::array<Node, kNodeCount> MakeNodes() {
  std::array<Node, kNodeCount> nodes{};
  for (int i = 0; i < kNodeCount; ++i) {
    const Fixed h = Fixed(i) << kNodeShift;
    const Fixed h2 = Multiply(h, h);
    Fixed sinePlus = 0, sineMinus = 0, cosinePlus = kOne, cosineMinus = 0;
    Fixed sineTerm = h, cosineTerm = kOne;
    for (unsigned n = 1; n < 40; n += 2) {
      // sineTerm = h^n/n!, then cosineTerm = h^(n+1)/(n+1)!
      ((n / 2) % 2 ? sineMinus : sinePlus) += sineTerm;
      cosineTerm = Multiply(cosineTerm, h2) / (n * (n + 1));
      ((n / 2) % 2 ? cosinePlus : cosineMinus) += cosineTerm;
      sineTerm = Multiply(sineTerm, h2) / ((n + 1) * (n + 2));
    }
    nodes[i] = {sinePlus - sineMinus, cosinePlus - cosineMinus};
  }
  return nodes;
}

constexpr std::array<Node, kNodeCount> kNodes = MakeNodes();

// How far from a rounding boundary, in units in the last place, a fast result must lie to
// be sure of the library's rounding, by evaluation and by band of eight table nodes: the
// library's own error there, with room (ours is below 2^-20 units). The library's error is
// much the same in absolute terms across a binade of its result, so in units in the last
// place it halves where the sine passes 1/4 and 1/2. Each entry is 1.3 times the widest
// disagreement `velmora_angle_check --bands` found in 10^8 angles, plus 0.0025; 0.5 marks a
// band the evaluation never reaches.
constexpr int kBands = (kNodeCount + 7) / 8;
constexpr double kSureMargins[4][kBands] = {
    // SinePolynomial
    {0.003, 0.003, 0.003, 0.004, 0.005, 0.007, 0.008, 0.012, 0.011, 0.01, 0.5, 0.5, 0.5,
     0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5,
     0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5,
     0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
    // CosinePolynomial
    {0.003, 0.003, 0.005, 0.006, 0.009, 0.015, 0.016, 0.016, 0.028, 0.029, 0.5, 0.5,
     0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5,
     0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5,
     0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
    // SineTable
    {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.048, 0.051, 0.051, 0.044, 0.047,
     0.05, 0.051, 0.046, 0.024, 0.023, 0.025, 0.024, 0.024, 0.026, 0.024, 0.024, 0.025,
     0.023, 0.023, 0.023, 0.023, 0.021, 0.025, 0.024, 0.024, 0.013, 0.011, 0.012, 0.012,
     0.012, 0.013, 0.012, 0.012, 0.011, 0.012, 0.013, 0.013, 0.012, 0.011, 0.012, 0.012,
     0.012},
    // CosineTable
    {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.005, 0.004, 0.005, 0.005, 0.005,
     0.005, 0.005, 0.007, 0.008, 0.007, 0.007, 0.007, 0.008, 0.008, 0.008, 0.008, 0.008,
     0.007, 0.008, 0.008, 0.008, 0.008, 0.008, 0.008, 0.008, 0.01, 0.012, 0.011, 0.012,
     0.011, 0.011, 0.012, 0.011, 0.011, 0.011, 0.011, 0.012, 0.013, 0.013, 0.013, 0.013,
     0.012},
};

inline std::uint32_t SureMargin(AngleKernel kernel, int node) {
  return static_cast<std::uint32_t>(kSureMargins[static_cast<int>(kernel)][node / 8] * 0x1p32);
}

// 2^(lead - 190) for each leading bit of a Q1.127 value: the weight of a 64-bit mantissa.
constexpr std::array<long double, 128> PowersOfTwo() {
  std::array<long double, 128> powers{};
  long double p = 1;
  for (int i = 0; i < 190; ++i) p /= 2;
  for (int lead = 0; lead < 128; ++lead, p *= 2) powers[lead] = p;
  return powers;
}
constexpr std::array<long double, 128> kPowersOfTwo = PowersOfTwo();

struct Extended {
  long double value;
  bool sure;
  double margin;
};

// v (Q1.127, nonzero) rounded to 64 bits, the sign applied, and whether its distance from
// the nearest rounding boundary exceeds the margin (in units of 2^-32 of the last place).
template <bool kMeasure>
[[gnu::always_inline]] inline Extended Round(Fixed v, bool negative, std::uint32_t sureMargin) {
  const int lead = LeadingBit(v);
  const Fixed normal = v << (127 - lead);
  std::uint64_t mantissa = static_cast<std::uint64_t>(normal >> 64);
  const auto rest = static_cast<std::uint64_t>(normal);  // in units of 2^-64 of the last place
  const std::uint64_t half = std::uint64_t{1} << 63;
  const bool up = rest > half;
  const std::uint64_t distance = up ? rest - half : half - rest;
  mantissa += up;
  // A result that is a power of two has a finer unit below it; it counts as unsure.
  const bool power = mantissa == 0 || mantissa == half;
  const bool sure = !power && (distance >> 32) > sureMargin;
  // mantissa·2^(lead - 190), formed by arithmetic: both steps are exact, and building the
  // value's bytes in memory instead would stall the load that follows them.
  const long double value = static_cast<long double>(mantissa) * kPowersOfTwo[lead];
  double margin = 0;
  if constexpr (kMeasure) margin = static_cast<double>(distance) * 0x1p-64;
  return {negative ? -value : value, sure, margin};
}

struct Evaluation {
  Extended sine, cosine;
  AngleKernel sineKernel, cosineKernel;
  int node;
  bool library;  // u2 is one the fast evaluation leaves to the library
};

template <bool kMeasure>
[[gnu::always_inline]] inline Evaluation Evaluate(double u2) {
  Evaluation none{};
  none.library = true;
  const double scaled = u2 * 4294967296.0;
  if (!(u2 >= 0 && u2 < 1)) return none;
  const auto k = static_cast<std::uint32_t>(scaled);
  if (static_cast<double>(k) != scaled) return none;
  // The quarter turn nearest the angle and the signed distance from it in steps of 2^-32
  // turns. Multiples of a quarter turn, and angles within a few steps of an eighth, on
  // which the library may reduce by either neighbouring quarter, are left to the library.
  const std::uint32_t q = static_cast<std::uint32_t>((std::uint64_t{k} + (1u << 29)) >> 30);
  const std::int64_t steps = static_cast<std::int64_t>(k) - (static_cast<std::int64_t>(q) << 30);
  if (steps == 0 || steps >= (1 << 29) - 2 || steps <= -(1 << 29) + 2) return none;

  // The extended angle kTwoPi·u2 exactly as the x87 unit rounds it: the 96-bit product of
  // the mantissas rounded to 64 bits, half to even. angle = product·2^-93.
  Fixed product = static_cast<Fixed>(kTwoPiMantissa) * k;
  int shift = 32;  // Q3.125 is 2^125: product·2^-93 = (product << 32)·2^-125
  const int extra = LeadingBit(product) - 63;
  if (extra > 0) {
    const Fixed rest = product & ((Fixed{1} << extra) - 1);
    const Fixed half = Fixed{1} << (extra - 1);
    product >>= extra;
    if (rest > half || (rest == half && (product & 1))) ++product;
    shift += extra;
  }
  const Fixed angle = product << shift;

  // r = angle - q·pi/2; x = |r| in Q1.127.
  const Fixed quarters = kHalfPi * q;
  const bool negative = angle < quarters;
  const Fixed x = (negative ? quarters - angle : angle - quarters) << 2;

  // |r| rounded to 64 bits, as the library's reduction delivers its leading part.
  Fixed leading = x;
  const int lead = LeadingBit(x);
  if (lead > 63) {
    const int drop = lead - 63;
    const Fixed rest = x & ((Fixed{1} << drop) - 1);
    const Fixed half = Fixed{1} << (drop - 1);
    leading = x >> drop;
    if (rest > half || (rest == half && (leading & 1))) ++leading;
    leading <<= drop;
  }
  const bool polynomial = leading < kPolynomialLimit;
  const Fixed argument = polynomial ? leading : x;

  // argument = node + l: sin and cos by the sum formulas.
  const int i = static_cast<int>(argument >> kNodeShift);
  const Node& node = kNodes[i];
  const Fixed l = argument - (Fixed(i) << kNodeShift);
  const RemainderTerms terms = Remainder(l);
  const Fixed cosineDrop = static_cast<Fixed>(terms.cosineDrop) << 45;  // to Q1.127
  const Fixed sineDrop = static_cast<Fixed>(terms.sineDrop) << 45;
  // sin(node + l) = sin node + cos node·l - sin node·(1 - cos l) - cos node·l·(1 - sin(l)/l),
  // cos(node + l) = cos node - sin node·l - cos node·(1 - cos l) + sin node·l·(1 - sin(l)/l),
  // summed so that no partial sum goes below zero.
  const Fixed cosineL = Multiply(node.cosine, l), sineL = Multiply(node.sine, l);
  const Fixed sine = (node.sine + cosineL) -
                     (Multiply(node.sine, cosineDrop) + Multiply(cosineL, sineDrop));
  const Fixed cosine = (node.cosine + Multiply(sineL, sineDrop)) -
                       (sineL + Multiply(node.cosine, cosineDrop));
  const AngleKernel sineKernel =
      polynomial ? AngleKernel::SinePolynomial : AngleKernel::SineTable;
  const AngleKernel cosineKernel =
      polynomial ? AngleKernel::CosinePolynomial : AngleKernel::CosineTable;

  // angle = q·pi/2 + r: sin angle is sin r, cos r, -sin r, -cos r for q = 0, 1, 2, 3, and
  // cos angle is cos r, -sin r, -cos r, sin r; sin r has the sign of r.
  const bool odd = q & 1, flip = q & 2;
  Evaluation result;
  result.library = false;
  result.node = i;
  if (odd) {
    result.sineKernel = cosineKernel;
    result.cosineKernel = sineKernel;
    result.sine = Round<kMeasure>(cosine, flip, SureMargin(cosineKernel, i));
    result.cosine = Round<kMeasure>(sine, !flip != negative, SureMargin(sineKernel, i));
  } else {
    result.sineKernel = sineKernel;
    result.cosineKernel = cosineKernel;
    result.sine = Round<kMeasure>(sine, flip != negative, SureMargin(sineKernel, i));
    result.cosine = Round<kMeasure>(cosine, flip, SureMargin(cosineKernel, i));
  }
  return result;
}

}  // namespace

AngleTrace TraceBoxMullerAngle(double u2) {
  const Evaluation e = Evaluate<true>(u2);
  if (e.library) {
    return {{0, 0, AngleKernel::None, -1, true}, {0, 0, AngleKernel::None, -1, true}};
  }
  return {{e.sine.value, e.sine.margin, e.sineKernel, e.node, !e.sine.sure},
          {e.cosine.value, e.cosine.margin, e.cosineKernel, e.node, !e.cosine.sure}};
}

BoxMullerDirection LibraryBoxMullerAngle(double u2) {
  // sinl and cosl rather than the x87 FSINCOS instruction: FSINCOS reduces the angle with a
  // 66-bit pi, so near a quarter, half and three-quarter turn it loses most of its digits,
  // and its last bits are the processor's own.
  const long double angle = kTwoPi * u2;
  return {sinl(angle), cosl(angle)};
}

BoxMullerDirection BoxMullerAngle(double u2) {
  const Evaluation e = Evaluate<false>(u2);
  if (e.library) return LibraryBoxMullerAngle(u2);
  const long double angle = kTwoPi * u2;
  return {e.sine.sure ? e.sine.value : sinl(angle),
          e.cosine.sure ? e.cosine.value : cosl(angle)};
}

}  // namespace velmora
