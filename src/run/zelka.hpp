#pragma once
#include "state.hpp"
namespace zelka {
// The whole run for one job: reads s.iin, writes the listing to s.iout and
// the output files.  Returns 0 after a complete run, 1 after a stop.
int zelka(intensity_data& s);
}
