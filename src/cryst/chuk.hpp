// Extinction-factor table and its interpolation.
#pragma once
#include "state.hpp"
namespace zelka {
// Fills s.ytab from the constant data.
void chuk1(intensity_data& s);
// Extinction factor yext for parameter xe (0 <= xe < 30) and Bragg angle
// theta in degrees.
void chuk(const intensity_data& s, float xe, float theta, float& yext);
}
