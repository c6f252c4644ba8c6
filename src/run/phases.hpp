// The phases of a run before the simulation, in the order zelka() calls
// them.  Each phase lives in its own source file; a phase stops the run by
// throwing Stop.  The simulation phases are declared in sim/phases.hpp.
#pragma once
#include <string>
#include <vector>

#include "state.hpp"
namespace zelka {

// run/job.cpp: reads and checks the whole job file from s.iin, creates
// the plot file, allocates the crystal and the scan arrays.
void read_job(intensity_data& s);
// The lines a run stops with when the species table has no chemical symbol
// like symbol (its first four characters).
std::vector<std::string> unknown_species_message(const std::string& symbol);

// run/radiation.cpp
void radiation_from_line4(intensity_data& s);    // job line 4 -> radiation constants
void radiation_after_line5(intensity_data& s);   // synchrotron band width (needs divp)
void wavelength_band(intensity_data& s);         // wlmin, wlmax, hw1, hw2
void ewald_test(intensity_data& s);              // primary reflection inside the Ewald sphere
void primary_structure_factor(intensity_data& s);// fprim, phprim, warning box

// run/crystal.cpp
void crystal_model_setup(intensity_data& s);     // the structure-factor calculator of the model
void cell_geometry(intensity_data& s);           // cell volume, reciprocal cell, d of the primary
void crystal_report(intensity_data& s);          // cell, f tables, F000, atoms, density, absorption

// run/scale.cpp: measured file and incident intensity (with its time report).
void scale_factor(intensity_data& s);
// Standard deviation of a measured intensity v (cps, after the background
// subtraction of tube radiation), as the evaluation gives it to the
// extremes and the primary intensity: 0.1291 sqrt(2 bgr + v) for tube
// radiation, sqrt(2 bgr + v) for the beamline.
float counting_sigma(const intensity_data& s, float v);

// run/zelka.cpp: everything up to the simulation, as zelka() runs it: the
// reset, the extinction table, the banner and start time, the job file, the
// crystal set-up and the scale factor.
void setup_run(intensity_data& s);

}  // namespace zelka
