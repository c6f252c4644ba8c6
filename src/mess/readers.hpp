// Measured psi-scan readers.  Each reads the measured file for the run's
// set-up s (psi grid, primary reflection, radiation and crystal for the
// reference reflections; fcalc1 works in w) and returns what it read; the
// layout is chosen by s.measured.ext ("obs": the list layout).  A malformed file or
// a failed reference evaluation throws MeasuredStop.
#pragma once
#include <istream>

#include "cryst/fcalc1.hpp"
#include "mess/measured_scan.hpp"
#include "state.hpp"
namespace zelka {
// CAD-4 diffractometer file and list layout
MeasuredScan cad4(const intensity_data& s, std::istream& file, fcalc1_work& w);
// HASYLAB beamline file and list layout; the beamline layout reads the
// reference reflections and correction constants that follow in the job
// file (job; none when null)
MeasuredScan hasyl4(const intensity_data& s, std::istream& file, std::istream* job, fcalc1_work& w);
}  // namespace zelka
