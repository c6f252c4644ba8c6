// Absorption coefficient, density and sphere absorption factor.
#pragma once
#include "state.hpp"
namespace zelka {
// Linear absorption coefficient amu (cm^-1) and density dens (g/cm^3) at
// wavelength wl for the cell volume vol, from nor and anz of nsp species.
void mue(intensity_data& s, float wl, float vol, float& amu, int nsp, float& dens);
// Absorption factor A* (>= 1) of a sphere for mu*R = amur (< 31.5) and
// Bragg angle theta in degrees.
float absor1(float amur, float theta);
}
