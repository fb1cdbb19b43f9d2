// The direction of the Box–Muller pair: sine and cosine of the extended angle 2·pi·u2 (the
// product rounded to 64 bits), with u2 the second uniform number of an evaluation, a
// multiple of 2^-32 in [0, 1).
//
// The C library's sinl and cosl give these values within about one unit in the last place,
// but they reduce every angle as if it could be any number, which costs more than the rest
// of a time step's force terms together. Here there are only 2^32 angles, all in [0, 2·pi),
// and the quarter turn they lie nearest is known from u2 itself. BoxMullerAngle reduces by
// that quarter turn, evaluates both functions in 128-bit fixed point, and rounds; where the
// result lies too close to a rounding boundary to be sure of agreeing with the library, it
// asks the library. The result is bit for bit the library's for every one of the 2^32 angles,
// which velmora_angle_check proves by trying them all.
#pragma once

namespace velmora {

struct BoxMullerDirection {
  long double sine;
  long double cosine;
};

BoxMullerDirection BoxMullerAngle(double u2);

// The same pair from sinl and cosl, the values BoxMullerAngle must equal.
BoxMullerDirection LibraryBoxMullerAngle(double u2);

// How BoxMullerAngle reached one of its two values, for the check and the benchmarks.
enum class AngleKernel { SinePolynomial, CosinePolynomial, SineTable, CosineTable, None };
struct AngleTraceValue {
  long double rounded;   // the fast evaluation, rounded to 64 bits
  double margin;         // its distance from the nearest rounding boundary, in units in the
                         // last place of rounded (0.5 is as far as can be)
  AngleKernel kernel;    // which evaluation gave it; None where u2 goes to the library
  int node;              // the table node (every 1/512 of the reduced angle); -1 with None
  bool fromLibrary;      // whether BoxMullerAngle returns the library's value instead
};
struct AngleTrace {
  AngleTraceValue sine;
  AngleTraceValue cosine;
};
AngleTrace TraceBoxMullerAngle(double u2);

}  // namespace velmora
