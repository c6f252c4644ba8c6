// Angle constants of the program, single precision.  The conversions are
// the numbers the formulas have always been written with; several differ
// from the nearest float of 180/pi or pi/180 in their last digits, and
// each is kept where it is used, because the listing and the plot files
// depend on those digits.
#pragma once

namespace zelka {

constexpr float kPi = 3.1415927f;       // pi (the nearest float)
constexpr float kTwoPi = 6.2831855f;    // 2 pi (the nearest float)
constexpr float kHalfPi = 1.5707964f;   // pi / 2 (the nearest float)

// Degrees per radian: 180/pi, the nearest float.
constexpr float kRadDeg = 57.29578f;
// Radians per degree: pi/180 to six digits, 8e-9 above the nearest float
// (kPiOver180); the set-up and the passes convert with it.
constexpr float kDegRad = 0.0174533f;
// Radians per half degree, to five digits (not kDegRad / 2, 0.00872665):
// half the mosaic spread plus a divergence in the passes.
constexpr float kHalfDegRad = 0.0087266f;
// pi/180, the nearest float: the reference reflections of the measured
// files convert with it.
constexpr float kPiOver180 = 0.017453292f;
// Degrees per radian to six digits (2e-5 above kRadDeg): the psi offset of
// the orientation matrix.
constexpr float kRadDegPsid = 57.2958f;
// Degrees per radian as the reciprocal of kDegRad (57.295757, 2.3e-5 below
// kRadDeg): the event curves of the plot's psi-lambda strip convert their
// angles with it.  Their points in the plot file depend on it: 57.29578
// instead moves points of the curves in every plot that has events.
constexpr float kRadDegCurves = 1.0f / kDegRad;
static_assert(kRadDegCurves == 57.295757f);

}  // namespace zelka
