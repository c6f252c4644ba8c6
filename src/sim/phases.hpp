// The simulation phases of a run, in the order zelka() calls them after
// the set-up: the passes, the summary, the calculated-scan file, the plot.
#pragma once
#include "state.hpp"
namespace zelka {
void simulate(intensity_data& s);                // all wavelength passes with their listing blocks
void run_summary(intensity_data& s);             // profile extremes, comparison, summary
void write_scan_file(intensity_data& s);         // calculated-scan file
void plot_or_message(intensity_data& s);         // uplot or the no-plot message
}  // namespace zelka
