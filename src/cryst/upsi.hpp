// Psi reference angle from the orientation matrix.
#pragma once
namespace zelka {
// psid (degrees): the angle between the psi = 0 position of the
// diffractometer and that of the reference direction ref1..3, for the
// primary reflection ihp ikp ilp and the orientation matrix ubm (m1..m9,
// row by row).  0 without a scattering vector or a reference direction.
float upsi(int ihp, int ikp, int ilp, float ref1, float ref2, float ref3, const float ubm[9]);
}
