// The phases of a run, in the order zelka() calls them.  Each phase lives
// in its own source file; a phase stops the run by throwing Stop.
#pragma once
#include "state.hpp"
namespace zelka {

// run/zeit.cpp: date and time report (start, then elapsed times).
void zeit(intensity_data& s);
// The injected clock of the run, or the local system clock.
ClockReading read_clock(const intensity_data& s);

// run/job.cpp: reads and checks the whole job file from s.iin, creates
// the plot file, allocates the crystal and the scan arrays.
void read_job(intensity_data& s);

// run/radiation.cpp
void radiation_from_line4(intensity_data& s);    // job line 4 -> radiation constants
void radiation_after_line5(intensity_data& s);   // synchrotron band width (needs divp)
void wavelength_band(intensity_data& s);         // wlmin, wlmax, hw1, hw2
void ewald_test(intensity_data& s);              // primary reflection inside the Ewald sphere
void primary_structure_factor(intensity_data& s);// fprim, phprim, warning box

// run/crystal.cpp
void cell_geometry(intensity_data& s);           // cell volume, reciprocal cell, d of the primary
void crystal_report(intensity_data& s);          // cell, f tables, F000, atoms, density, absorption

// run/scale.cpp: measured file and incident intensity (with its time report).
void scale_factor(intensity_data& s);

// sim/: the passes, the summary, the calculated scan file, the plot.
void simulate(intensity_data& s);                // all wavelength passes with their listing blocks
void run_summary(intensity_data& s);             // profile extremes, comparison, summary
void write_scan_file(intensity_data& s);         // calculated-scan file
void plot_or_message(intensity_data& s);         // uplot or the no-plot message

}  // namespace zelka
