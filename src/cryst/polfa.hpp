// Polarisation factors of the three-beam case.
#pragma once
namespace zelka {
// Bragg angles of H, L and H-L in radians and the polarisation vector e.
void polfa(float thh, float thl, float thhl, float e1, float e2, float e3,
           float& pfh, float& pfl, float& pfhl, float& pflh, float& cpol);
}
