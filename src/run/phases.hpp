// The phases of a run before the simulation, in the order zelka() calls
// them.  Each phase lives in its own source file; a phase stops the run by
// throwing Stop.  The simulation phases are declared in sim/phases.hpp.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "run/job.hpp"
#include "state.hpp"
namespace zelka {

// run/job.cpp: reads and checks the whole job file from s.iin into s.job
// (with the echoes, the plot file created after line 2 and the space-group
// report after line 7), then sets the run's members from it and allocates
// the crystal and the scan arrays.  The lines after the job are left in
// s.iin for the beamline reader.
void read_job(intensity_data& s);
// The lines a run stops with when the species table has no chemical symbol
// like symbol (its first four characters).
std::vector<std::string> unknown_species_message(const std::string& symbol);

// run/radiation.cpp
// Job line 4 (72 characters) read and checked; stops with the fourth-line message.
Job::Radiation radiation_line(std::string_view line);
// Synchrotron: the band width that the divergence divp of line 5 gives must
// stay below 1; stops with the fifth-line message.
void check_band_width(const Job::Radiation& r, float divp);
// The radiation constants of s.job, with the synchrotron band width.
void radiation_set_up(intensity_data& s);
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
