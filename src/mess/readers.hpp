// Measured psi-scan readers.
#pragma once
#include "state.hpp"
namespace zelka {
void cad4(intensity_data& s);    // CAD-4 diffractometer file and list layout
void hasyl4(intensity_data& s);  // HASYLAB beamline file and list layout
}
