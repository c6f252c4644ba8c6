// The one-page psi-scan diagram of a run.
#pragma once
#include "state.hpp"
namespace zelka {

// Draws the diagram into s.plotfile: header block (title, date, time,
// primary reflection, radiation, simulation parameters), the calculated
// psi-scan panel, the measured panel above it when s.measured.imes, the
// psi-lambda strip with the curve of every entry of the first pass's
// events list (s.results.passes), the psi axis and the legend with that pass's
// counts, and ends the page.  Expects the plot file open and empty.
// The scans and intensity limits of the state are left unchanged (the
// rescaling to plot centimetres works on copies).  Does nothing when no
// plot file is open.
void uplot(intensity_data& s);

}  // namespace zelka
