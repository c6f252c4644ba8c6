// intensity_data: the one calculation state of a ZELKA run.
//
// One instance per run, created by the entry (or by a test), passed by
// reference to the phases of the run.  Member names are those used
// throughout the program's documentation.  The set-up computes its values
// once from the job and keeps them as members: the cell (s.cell), the
// radiation (s.radiation), the sample (s.sample), the crystal model
// (s.model) and its structure factors (s.sf), so that a routine can take
// the value it needs.  The run's other values are grouped the same way:
// the primary reflection (s.primary), the psi-scan (s.scan), the measured
// scan and its evaluation (s.measured) and the results of the passes
// (s.results); the channels, files and clock of the run are members of
// intensity_data itself.
// Units: angles in degrees unless marked, lengths in Angstrom, the crystal
// radius in cm, intensities in counts per second.
//
// Arrays that the documentation numbers from 1 are stored 0-based: species
// n lives at index n-1, atom j at j-1, operator k at k-1.  The scan arrays
// aint/aintm are indexed by step i = 0..nstep.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cryst/cell.hpp"
#include "cryst/chuk.hpp"
#include "cryst/crystal_model.hpp"
#include "cryst/fcalc1.hpp"
#include "no_measurement.hpp"
#include "cryst/radiation.hpp"
#include "run/job.hpp"  // the Job value (standard library only)
#include "stop.hpp"

namespace zelka {

// Local calendar date/time as the time report needs it.
struct ClockReading {
    int year = 0, month = 0, day = 0;  // calendar date
    int hour = 0, minute = 0, second = 0;  // local time of day
    int millisecond = 0;               // 0..999 within the second
};

// The primary reflection.
struct primary_data {
    int ihp = 0, ikp = 0, ilp = 0;  // its indices
    float fprim = 0;                // |F| (electrons); 0 in the job = calculate it
    float phprim = 0;               // phase (degrees)
    float phrad = 0;                // phase (radians)
    float psi1 = 0, psi2 = 0;       // psi interval of the measured primary intensity (degrees)
    int ip1 = 0, ip2 = 0;           // step indices of that interval
    float g1 = 0, g2 = 0, g3 = 0;   // reciprocal metric applied to ihp ikp ilp (1/Angstrom^2)
    float dprim = 0;                // d-spacing (Angstrom)
    float stlp = 0;                 // sin(theta)/lambda (1/Angstrom)
    bool provisional = false;       // |F| above 2: the results are provisional (the plot's title says so)
};

// The psi-scan (job line 6, the scan grid, the orientation matrix).
struct scan_data {
    float psia = 0, psie = 0;  // psi range (degrees)
    float zsw = 0;             // steps per degree, absolute value
    float zsw0 = 0;            // steps per degree as written (< 0: no profile)
    int nnn = 0;               // phase shift interval factor (0: no interference term)
    float drumin = 0;          // listing threshold (cps)
    float drum1 = 0;           // 0.01 drumin, threshold of the profile (cps)
    float pmax = 0;            // fixed top of the plot's intensity axis (cps; 0: none)
    int nstep = 0;             // number of scan steps (grid 0..nstep)
    std::vector<float> aint;   // calculated scan, 0..nstep (cps)
    bool iub = false;          // the orientation matrix was read
    std::array<float, 9> ub{}; // orientation matrix m1..m9, row by row; columns a*, b*, c* (1/Angstrom)
};

// The measured scan and its evaluation.
struct measured_data {
    bool imes = false;                         // a measured file is named (and read)
    std::string fmess = std::string(72, ' ');  // measured file name, text(72); ".cal" = none
    std::string ext = "   ";                   // its last three characters (reader layout)
    std::vector<float> aintm;  // measured scan, 0..nstep (cps), kNoMeasurement where none
    int nref = 0;              // reference reflections evaluated
    float ri0 = 0;             // sum, then mean, of their I0 (counts / cm^2 / s)
    float bgr = 0;             // background (cps)
    float aimax = 0, aimin = 0;    // measured extremes (cps)
    float psimax = 0, psimin = 0;  // psi of aimax / aimin (degrees)
    float aiprm = 0;           // measured primary intensity over psi1..psi2 (cps)
    float siprm = 0;           // its standard deviation (cps)
    float simax = 0, simin = 0;    // standard deviations of aimax, aimin (cps)
    float sbgr = 0;                // standard deviation of bgr (cps)
    float smaxp = 0, sminp = 0;    // standard deviations of aimax - aiprm and aiprm - aimin (cps)
};

// One row of the event-curve table of the plot, from a list entry of a
// pass.
struct evt_row {
    float phie = 0;   // azimuth of the point about the primary axis (radians)
    float q2e = 0;    // |He|^2 (1/Angstrom^2)
    float hp2 = 0;    // |H|^2 of the primary (1/Angstrom^2)
    float paxhp = 0;  // pax |H|: projection of He on the primary axis times |H| (1/Angstrom^2)
    float rho2 = 0;   // squared distance of the point from the axis (1/Angstrom^2)
    int iext = 0;     // 0, 2 (secondary extinct) or 3 (coupling extinct): dash pattern
};

// One printed row of an events table: the values the row prints, at the
// precision of the run (the listing rounds them to its columns).
struct listed_event {
    int pass = 0;                       // 1 = line 1 (K-alpha1, synchrotron), 2 = line 2 (K-alpha2)
    int h = 0, k = 0, l = 0;            // secondary reflection
    float f = 0, phi = 0, theta = 0;    // its |F| (electrons), phase and Bragg angle (degrees)
    int hc = 0, kc = 0, lc = 0;         // coupling reflection
    float fc = 0, phic = 0, thetac = 0; // its |F| (electrons), phase and Bragg angle (degrees)
    float izelka = 0, iaufhe = 0;       // detour and weakening intensity over FWHM (cps)
    float p12 = 0;                      // polarisation factor of the detour path
    float abs_star = 0;                 // 1 / abse, column "abs*"
    int cross = 0;                      // 1 first crossing ("i-o"), 2 second ("o-i")
    float fwhm = 0, beta = 0, psi = 0;  // degrees
};

// The primary block of one pass, the values it prints.
struct pass_primary {
    int pass = 0;          // 1 = line 1, 2 = line 2
    float alamp = 0;       // wavelength of the pass (Angstrom)
    float thpd = 0;        // theta of the primary (degrees)
    float dprim = 0;       // d-spacing (Angstrom)
    float fprim = 0;       // |F| (electrons)
    float phase = 0;       // phase (degrees)
    float aip = 0;         // calculated intensity (cps)
    float aiprm = 0;       // measured intensity, the share of this line (cps)
    float siprm = 0;       // its standard deviation (cps)
    float alorp = 0;       // Lorentz factor
    float absp = 0;        // absorption factor
    float fwhmp = 0;       // FWHM of the theta-scan (degrees)
};

// One wavelength pass as a record: what its block of the listing prints,
// the rows it gives the plot, its counts.  The pass block, the plot, the
// summary and the Python module are written from these records; the run's
// totals (aiprc, nprof, thprim) are made from them.
struct PassResult {
    pass_primary primary;              // the primary block (pass, wavelength, theta, ..., measured share)
    float dllp = 0;                    // relative band width of the pass's line
    int hmax = 0, kmax = 0, lmax = 0;  // index limits of the event search
    std::vector<listed_event> events;  // the rows of its events table, in printed order (psi in the range)
    std::vector<evt_row> curves;       // one per entry of the events list (crossings within 5 degrees of
                                       // the range reaching drumin), in psi order; the plot draws those of
                                       // the first pass (at most 600)
    int nrange = 0;                    // crossings within 5 degrees of the psi range
    int nprof = 0;                     // crossings added to the calculated scan
    int nev360 = 0;                    // events of the 360-degree scan (two crossings each)
    int prager = 0;                    // Prager estimate of the operative reflections
};

// Results of the passes for the summary and the plot.
struct results_data {
    float psid = 0;               // psi offset from the orientation matrix (degrees)
    std::array<float, 3> uref{};  // psi reference direction (along a*, b*, c*)
    std::vector<PassResult> passes;  // the passes listed, in order (a skipped K-alpha2 pass has none)
    float thprim = 0;             // theta of the primary (degrees): the mean over the passes
    float aiprc = 0;              // calculated primary intensity (cps, sum over the passes)
    float acmax = 0, acmin = 0;   // calculated extremes (cps)
    float psicmx = 0, psicmn = 0; // psi of acmax / acmin (degrees)
    int nprof = 0;                // crossings added to the calculated scan
    int ishift = 0;               // shift (steps) of the measured against the calculated scan
    float dpsi = 0;               // deviation measured - calculated psi (degrees)
    float iprim_obs = 0;          // measured primary intensity of all lines as the summary and the plot show it (cps)
    float siprim_obs = 0;         // its standard deviation (cps)
};

// Wall-clock seconds spent in the parts of the passes and their counts, for
// the benchmarks (never in the listing or the files).
struct phase_times {
    double search = 0;             // event search
    double structure_factors = 0;  // structure factors of the events
    double intensities = 0;        // event intensities and the crossings' profile constants
    double list = 0;               // events list, the gate of the scan
    double profile = 0;            // crossings added to the scan
    double output = 0;             // calculated-scan file and plot
    std::size_t events = 0;        // events of the passes
    std::size_t sf_computed = 0;   // structure-factor calls (each with its Friedel mate)
    std::size_t sf_requests = 0;   // structure factors asked for by the events
    int threads = 1;               // threads of the largest pass
};

// How a caller of zelka() wants the run made; the program keeps the
// defaults, which give its listing and files.
struct run_options {
    int threads = 0;                            // threads of the passes and the plot; 0: max_threads()
    const std::atomic<bool>* cancel = nullptr;  // when set and true, the passes stop the run
                                                // (Stop " The run was cancelled")
    int max_listed = 600;                       // rows of an events table; < 0: no limit
    float scan_threshold = -1;                  // cps an event's crossings must exceed to enter the
                                                // calculated scan; < 0: 0.01 drumin
    float profile_cut = 0;                      // cps: a crossing's profile is left out on the steps
                                                // where it adds less than this (0: every step)
};

struct intensity_data {
    // channels
    std::istream* iin = nullptr;   // job file (standard input); once the job is read, job_rest
    std::ostream* iout = nullptr;  // listing (standard output)
    Job job;                       // the job as its file says it, read by read_job()
    std::istringstream job_rest;   // job.rest: the lines after the job, for the beamline reader
    std::string title = std::string(80, ' ');  // job line 1, text(80)
    crystal_model model;                       // symmetry, atoms and species (job file)
    StructureFactorCalculator sf;              // the structure factors of the model (after the job file)
    Cell cell;                                 // the cell of the run (cell_geometry, from job.cell)
    Radiation radiation;                       // the radiation of the run (radiation set-up)
    Sample sample;                             // the crystal as a sample (job line 5, crystal report)
    primary_data primary;                      // the primary reflection
    scan_data scan;                            // the psi-scan: range, grid, calculated scan, UB
    measured_data measured;                    // the measured scan and its evaluation
    results_data results;                      // results of the passes (summary, plot, .cal)

    // Files of the run, opened once and kept open to the end of the run.
    // Relative names are taken relative to workdir, or to the working
    // directory of the process when workdir is empty; the listing shows
    // the names as the job writes them.
    std::filesystem::path workdir;
    // Relative names of the files the run reads (the measured file), when
    // not those of workdir.
    std::filesystem::path readdir;
    const std::filesystem::path& read_directory() const { return readdir.empty() ? workdir : readdir; }
    // The calculated scan of a measured file written into workdir under the
    // measured file's own name (not beside the measured file).
    bool scan_in_workdir = false;
    std::string fplot = std::string(72, ' ');  // plot file name, text(72)
    std::string fscan = std::string(72, ' ');  // calculated scan file name, text(72)
    std::unique_ptr<std::ostream> plotfile;    // PostScript plot (created after job line 2)
    std::unique_ptr<std::istream> mesfile;     // measured scan (read only)
    std::unique_ptr<std::ostream> scanfile;    // calculated scan

    // The clock of the time report; tests inject a fixed one.  When empty
    // the local system clock is used.
    std::function<ClockReading()> clock;
    bool izeit = false;    // the first time report has been written
    int zeit_day0 = 0;     // day of the month at the first report
    int zeit_s0 = 0;       // second of the day at the first report (s)
    float zeit_t0 = 0;     // clock (seconds since midnight, ms resolution) at the first report

    // The lines the run stopped with (empty after a complete run).
    std::vector<std::string> stop_lines;
    // zelka() releases the dynamic arrays at the end of the run; a caller
    // that reads the calculated and measured scans (aint, aintm) afterwards
    // sets this and gets them as the run left them.
    bool keep_scans = false;

    phase_times times;              // where the time of the passes went
    run_options options;            // set by a caller before zelka()
    std::ostream* progress = nullptr; // where long runs report their progress (a terminal), or none
    fcalc1_work fcw;                // work storage of the structure factors of the set-up (sized by sf.work())
    extinction_table ytab = {};     // filled by chuk1
};

}  // namespace zelka
