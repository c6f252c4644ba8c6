// Psi reference angle from the orientation matrix.
#pragma once
#include "state.hpp"
namespace zelka {
// Sets s.psid (degrees) for the reference direction ref1..3 and the
// orientation matrix ubm (m1..m9), with the primary reflection of s.
void upsi(intensity_data& s, float ref1, float ref2, float ref3, const float ubm[9]);
}
